// SPDX-License-Identifier: MIT
#pragma once

// The program's pi: the decimal 3.1415926. As a double its bits are
// 0x400921FB4D12D84A; rounded to a float they are 0x40490FDA, a value a
// little below pi. The tone's zero crossings drift slowly because of it, and
// files written before depend on that drift, so it is not replaced by a more
// exact pi. The tone computes with PI_FLOAT; the tests and benchmarks that
// restate the tone's steps take it from here.
inline constexpr double PI_DECIMAL = 0x1.921fb4d12d84ap+1;
static_assert(PI_DECIMAL == 3.1415926);
inline constexpr float PI_FLOAT = static_cast<float>(PI_DECIMAL);
static_assert(PI_FLOAT == 0x1.921fb4p+1f);
