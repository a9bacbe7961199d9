// Build step: the sounds compiled into the resources must pass the program's own strict WAVE
// reader, since a sound it refuses switches all audio output off at start-up.
#include "model/audiowav.h"

#include <QFile>

#include <cstdio>

int main(int argc, char *argv[]) {
	if (argc < 3) {
		std::fprintf(stderr, "usage: check_sound <stamp file> <sound.wav>...\n");
		return 2;
	}
	for (auto i = 2; i < argc; ++i) {
		QFile file(QString::fromLocal8Bit(argv[i]));
		if (!file.open(QIODevice::ReadOnly)) {
			std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
			return 1;
		}
		Audio::WaveSound sound;
		QString error;
		if (!Audio::parseWave(file.readAll(), &sound, &error)) {
			std::fprintf(stderr, "%s: refused by the sound reader: %s\n", argv[i], qPrintable(error));
			return 1;
		}
	}
	QFile stamp(QString::fromLocal8Bit(argv[1]));
	if (!stamp.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
		std::fprintf(stderr, "%s: cannot be written\n", argv[1]);
		return 1;
	}
	return 0;
}
