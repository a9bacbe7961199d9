#pragma once

#include <QString>

// String constants that many files share. Their header declares each with
// PEXI_STRING_CONSTANT(name, "value"); one source file builds them: it defines
// PEXI_DEFINE_STRING_CONSTANTS as 1 and then includes that header first (and no other such header
// while it is defined). An inline QString in a header is instead checked, and built by the first,
// in every file that includes it before main runs: a few hundred constants in a few hundred files
// were hundreds of kilobytes of start code.
//
// Built ahead of every other static object of the program and destroyed after them, so that none
// can see one unbuilt.
#define PEXI_BUILT_FIRST __attribute__((init_priority(1000)))

#define PEXI_STRING_CONSTANT(name, value) PEXI_STRING_CONSTANT_PICK(PEXI_DEFINE_STRING_CONSTANTS)(name, value)
#define PEXI_STRING_CONSTANT_PICK(flag) PEXI_STRING_CONSTANT_PICK_(flag)
#define PEXI_STRING_CONSTANT_PICK_(flag) PEXI_STRING_CONSTANT_ ## flag
// Where the flag is not defined its name stays as it is: a declaration.
#define PEXI_STRING_CONSTANT_PEXI_DEFINE_STRING_CONSTANTS(name, value) extern const QString name
#define PEXI_STRING_CONSTANT_1(name, value) \
	extern const QString name; \
	const QString name PEXI_BUILT_FIRST = QStringLiteral(value)
