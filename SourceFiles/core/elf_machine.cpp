/*
 * Describes a machine by three ELF header fields, taken either from the compiler's settings for
 * this build or from a file's first bytes. The text form leans on the build's own values, adding
 * word size and byte order only where they differ.
 */
#include "core/elf_machine.h"

#include <QtGlobal>

#include <elf.h>

namespace ElfMachine {

Kind running() {
	Kind result;
	result.elfClass = (sizeof(void*) == 8) ? ELFCLASS64 : ELFCLASS32;
	result.byteOrder = (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) ? ELFDATA2LSB : ELFDATA2MSB;
#if defined(__x86_64__)
	result.machine = EM_X86_64;
#elif defined(__aarch64__)
	result.machine = EM_AARCH64;
#elif defined(__i386__)
	result.machine = EM_386;
#elif defined(__arm__)
	result.machine = EM_ARM;
#elif defined(__riscv)
	result.machine = EM_RISCV;
#elif defined(__powerpc64__)
	result.machine = EM_PPC64;
#elif defined(__s390x__)
	result.machine = EM_S390;
#else
#error "the update check needs this processor's ELF machine number"
#endif
	return result;
}

bool read(const QByteArray &head, Kind *kind) {
	// The size test guards the reads up to index 19 below; on failure kind is left untouched. The
	// literal is split because E would otherwise be taken as another hex digit of the escape.
	if (head.size() < kHeaderBytes || !head.startsWith(QByteArrayLiteral("\x7f" "ELF"))) {
		return false;
	}
	const auto bytes = reinterpret_cast<const uchar*>(head.constData());
	kind->elfClass = bytes[EI_CLASS];
	// Needed before machine, whose two bytes it puts in order: 0x3E 0x00 in a little-endian file
	// gives 62, EM_X86_64.
	kind->byteOrder = bytes[EI_DATA];
	// e_machine follows e_ident (16 bytes) and e_type (2) in both classes, in the file's byte order.
	kind->machine = (kind->byteOrder == ELFDATA2MSB)
		? ((bytes[18] << 8) | bytes[19])
		: (bytes[18] | (bytes[19] << 8));
	return true;
}

QString name(const Kind &kind) {
	QString result;
	switch (kind.machine) {
	case EM_X86_64: result = QStringLiteral("x86-64"); break;
	case EM_AARCH64: result = QStringLiteral("aarch64"); break;
	case EM_386: result = QStringLiteral("i386"); break;
	case EM_ARM: result = QStringLiteral("arm"); break;
	case EM_RISCV: result = QStringLiteral("riscv"); break;
	case EM_PPC64: result = QStringLiteral("ppc64"); break;
	case EM_S390: result = QStringLiteral("s390"); break;
	default: result = QStringLiteral("machine %1").arg(kind.machine); break;
	}
	// On a 64-bit little-endian build, a 32-bit little-endian ARM file becomes "arm 32-bit".
	const auto usual = running();
	if (kind.elfClass != usual.elfClass) {
		result += (kind.elfClass == ELFCLASS32) ? QStringLiteral(" 32-bit") : QStringLiteral(" 64-bit");
	}
	if (kind.byteOrder != usual.byteOrder) {
		result += (kind.byteOrder == ELFDATA2MSB) ? QStringLiteral(" big-endian") : QStringLiteral(" little-endian");
	}
	return result;
}

} // namespace ElfMachine
