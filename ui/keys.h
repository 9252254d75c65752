#pragma once
// Key codes of the PC keyboard as the keyboard driver hands them out: the
// ASCII byte when it is not 0, else the scan code times 256. Ordinary and
// control keys are 1..255, extended keys are multiples of 256.

#include <cstdint>

using KeyCode = std::uint32_t;

inline constexpr KeyCode keyBackspace = 8;
inline constexpr KeyCode keyEnter = 13;
inline constexpr KeyCode keyCtrlY = 25;
inline constexpr KeyCode keyEsc = 27;
inline constexpr KeyCode keyHome = 0x4700;
inline constexpr KeyCode keyUp = 0x4800;
inline constexpr KeyCode keyPgUp = 0x4900;
inline constexpr KeyCode keyLeft = 0x4B00;
inline constexpr KeyCode keyRight = 0x4D00;
inline constexpr KeyCode keyEnd = 0x4F00;
inline constexpr KeyCode keyDown = 0x5000;
inline constexpr KeyCode keyPgDn = 0x5100;
inline constexpr KeyCode keyIns = 0x5200;
inline constexpr KeyCode keyDel = 0x5300;
