#pragma once

struct _MSFactory;

namespace Voip {

// Our G.711 u-law decoder takes the place of the stack's: the same sound from each packet, and
// sound for a lost packet (LossConcealer) in place of the stack's concealment, whose fill, out of
// phase with the sound around it, lost more of a call's sound than the packets missing.
void useUlawDecoder(_MSFactory *factory);

} // namespace Voip
