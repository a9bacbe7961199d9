#pragma once

// The machine a program file is for, read from its ELF header: the update refuses programs that
// this one's machine cannot run.

#include <QByteArray>
#include <QString>

namespace ElfMachine {

// Bytes of a file's start that the check reads.
constexpr int kHeaderBytes = 20;

struct Kind {
	unsigned char elfClass = 0; // 1: 32-bit, 2: 64-bit
	unsigned char byteOrder = 0; // 1: little-endian, 2: big-endian
	unsigned short machine = 0; // e_machine

	bool operator==(const Kind &other) const {
		return elfClass == other.elfClass && byteOrder == other.byteOrder && machine == other.machine;
	}
	bool operator!=(const Kind &other) const { return !(*this == other); }
};

// That of the running program, as it was built.
Kind running();

// Whether head (a file's first bytes) starts an ELF header; kind is then filled from it.
bool read(const QByteArray &head, Kind *kind);

// "x86-64", "aarch64", ..., with "32-bit" or "big-endian" added where those differ from the usual.
QString name(const Kind &kind);

} // namespace ElfMachine
