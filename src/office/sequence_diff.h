#pragma once

#include <cstdint>
#include <vector>

// The shortest edit script between two sequences of symbols (a longest common subsequence),
// by Myers' O((N+M)D) method after the common head and tail are cut off. Past maxEdits
// differences the rest is reported as removed and added whole, which bounds time and memory.
namespace SequenceDiff {

enum class Op : std::uint8_t { Equal, Delete, Insert };

struct Edit
{
    Op op;
    int a; // index in the first sequence (Equal, Delete)
    int b; // index in the second sequence (Equal, Insert)
};

std::vector<Edit> diff(const std::vector<std::uint64_t> &a, const std::vector<std::uint64_t> &b, int maxEdits = 4000);

} // namespace SequenceDiff
