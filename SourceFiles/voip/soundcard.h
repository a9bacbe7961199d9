#pragma once

// The calls' sound card on the sound server: the server's default microphone and speaker, as the
// server names them at each moment. The media framework's own card keeps one connection to the
// server for the whole process: once the server restarted, that connection stayed failed, every
// later list of cards came back empty, and the next call's microphone was made on the dead
// connection and crashed. Here each stream has a connection of its own; a stream whose server or
// device goes away plays and sends silence meanwhile and connects again to the default devices as
// soon as the server has them (the server moves it on when the default changes).

struct _MSFactory;

namespace Voip {

// The card's name as the stack lists it.
extern const char kSoundCardId[];

// Whether some stream of the card is without its microphone (or speaker) now: the sound server or
// the device went and has not come back yet.
bool soundCaptureLost();
bool soundPlaybackLost();

// Puts the card into the factory's card manager in place of the framework's own sound-server card;
// the stack then takes it as its default devices once it reloads its list.
void installSoundCard(_MSFactory *factory);

} // namespace Voip
