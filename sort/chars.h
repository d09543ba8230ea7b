// The byte classes of the key orders, built once at the start of a run.
#pragma once

#include <array>
#include <cstdint>

extern std::array<uint8_t, 256> blank_chars;
extern std::array<uint8_t, 256> nonprint_chars;
extern std::array<uint8_t, 256> nondict_chars;
extern std::array<uint8_t, 256> upper_fold;

void build_char_tables();
