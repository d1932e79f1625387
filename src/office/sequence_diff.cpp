/*
 * Computes an edit script between two sequences of 64-bit symbols. diff emits Equal edits for the
 * common head, passes the middle to myers, then emits Equal edits for the common tail, so the
 * output walks both sequences in order. myers appends to the same vector. When it gives up, diff
 * writes the middle as all deletions followed by all insertions.
 */
#include "office/sequence_diff.h"

#include <algorithm>

namespace SequenceDiff {

namespace {

// Myers' forward search over a[a0,a1) and b[b0,b1) with the frontier kept for each d, then
// the path traced back. Returns false when more than maxEdits are needed.
bool myers(const std::vector<std::uint64_t> &a, int a0, int a1, const std::vector<std::uint64_t> &b, int b0, int b1,
           int maxEdits, std::vector<Edit> &out)
{
    const int n = a1 - a0, m = b1 - b0;
    const int maxD = std::min(n + m, maxEdits);
    // v is indexed by offset + k for diagonal k = x - y and holds the furthest x reached on it.
    // The offset of maxD + 1 leaves room for reading k - 1 at k = -maxD and k + 1 at k = maxD.
    const int offset = maxD + 1;
    std::vector<int> v(size_t(2 * maxD + 3), 0);
    std::vector<std::vector<int>> trace;
    int found = -1;
    for (int d = 0; d <= maxD && found < 0; ++d) {
        // The copy taken before step d spans diagonals -d-1 to d+1, which is 2d+3 values and
        // everything the backtrack rule for step d reads.
        trace.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
        for (int k = -d; k <= d; k += 2) {
            int x;
            // Coming from k + 1 is a step down, an insertion with x unchanged; coming from k - 1
            // is a step right, a deletion with x + 1. The neighbour that reached farther is taken.
            if (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)]))
                x = v[size_t(offset + k + 1)];
            else
                x = v[size_t(offset + k - 1)] + 1;
            int y = x - k;
            while (x < n && y < m && a[size_t(a0 + x)] == b[size_t(b0 + y)]) {
                ++x;
                ++y;
            }
            v[size_t(offset + k)] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    if (found < 0)
        return false;
    // Walk back from (n, m): trace[d] holds the frontier before step d, for k in [-d-1, d+1].
    std::vector<Edit> rev;
    int x = n, y = m;
    for (int d = found; d > 0; --d) {
        const std::vector<int> &pv = trace[size_t(d)];
        auto at = [&](int k) { return pv[size_t(k + d + 1)]; };
        const int k = x - y;
        int prevK;
        if (k == -d || (k != d && at(k - 1) < at(k + 1)))
            prevK = k + 1;
        else
            prevK = k - 1;
        const int prevX = at(prevK);
        const int prevY = prevX - prevK;
        while (x > prevX && y > prevY) {
            --x;
            --y;
            rev.push_back({Op::Equal, a0 + x, b0 + y});
        }
        // If x equals prevX, the step came down from k + 1 and consumed b[y - 1]; otherwise it
        // consumed a[x - 1].
        if (x == prevX)
            rev.push_back({Op::Insert, a0 + x, b0 + --y});
        else
            rev.push_back({Op::Delete, a0 + --x, b0 + y});
    }
    // What remains is the diagonal run reached at d = 0 from (0, 0).
    while (x > 0 && y > 0) {
        --x;
        --y;
        rev.push_back({Op::Equal, a0 + x, b0 + y});
    }
    out.insert(out.end(), rev.rbegin(), rev.rend());
    return true;
}

} // namespace

std::vector<Edit> diff(const std::vector<std::uint64_t> &a, const std::vector<std::uint64_t> &b, int maxEdits)
{
    std::vector<Edit> out;
    int head = 0;
    const int na = int(a.size()), nb = int(b.size());
    while (head < na && head < nb && a[size_t(head)] == b[size_t(head)])
        ++head;
    int tail = 0;
    // The tail is bounded by what the head left. For a = [1, 1] and b = [1], the head takes 1 and
    // the tail 0, so no symbol is counted twice.
    while (tail < na - head && tail < nb - head && a[size_t(na - 1 - tail)] == b[size_t(nb - 1 - tail)])
        ++tail;
    out.reserve(size_t(std::max(na, nb)) + 16);
    for (int i = 0; i < head; ++i)
        out.push_back({Op::Equal, i, i});
    if (!myers(a, head, na - tail, b, head, nb - tail, maxEdits, out)) {
        for (int i = head; i < na - tail; ++i)
            out.push_back({Op::Delete, i, head});
        for (int j = head; j < nb - tail; ++j)
            out.push_back({Op::Insert, na - tail, j});
    }
    for (int i = 0; i < tail; ++i)
        out.push_back({Op::Equal, na - tail + i, nb - tail + i});
    return out;
}

} // namespace SequenceDiff
