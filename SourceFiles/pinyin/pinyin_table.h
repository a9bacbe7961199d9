#pragma once

// The generated reading table (codegen/pinyin): for code unit kFirst + i the readings are the
// characters kPool[kOffsets[i]] up to kPool[kOffsets[i + 1]], separated by single spaces.
namespace PinyinTable {

constexpr unsigned int kFirst = 0x4E00;
constexpr unsigned int kLast = 0x9FA5;
constexpr unsigned int kCount = kLast - kFirst + 1;

extern const char kPool[];
extern const unsigned int kOffsets[kCount + 1];

} // namespace PinyinTable
