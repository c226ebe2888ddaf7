#include "reed_solomon.hpp"

#include <algorithm>
#include <array>

namespace tarnwick::detail {

namespace {

// Rows of the code by where they start (uninitialised: only the first
// rows in use are written), with the constants to multiply-add them by.
struct RowsToAdd {
    std::array<std::uint8_t*, rs_max_rows> rows;
    std::array<std::uint8_t, rs_max_rows> c;
    std::size_t count = 0;

    void add(std::uint8_t* row, std::uint8_t factor) {
        rows[count] = row;
        c[count++] = factor;
    }
    void add_products_of(std::span<const std::uint8_t> src) const {
        gf_mul_add_rows(src, std::span(rows).first(count), std::span(c).first(count));
    }
};

} // namespace

void rs_add_data_row(unsigned j, std::span<const std::uint8_t> row,
                     std::span<const std::span<std::uint8_t>> parity) {
    RowsToAdd to;
    for (unsigned r = 0; r < parity.size(); ++r)
        to.add(parity[r].data(), cauchy_coefficient(r, j));
    to.add_products_of(row);
}

void rs_add_data_row(unsigned j, std::span<const std::uint8_t> row, std::uint8_t* parity,
                     std::size_t stride, unsigned parity_rows) {
    RowsToAdd to;
    for (unsigned r = 0; r < parity_rows; ++r)
        to.add(parity + r * stride, cauchy_coefficient(r, j));
    to.add_products_of(row);
}

namespace {

// A square matrix over GF(2^8), row by row.
struct Matrix {
    std::size_t n;
    std::vector<std::uint8_t> cells;
    explicit Matrix(std::size_t size) : n(size), cells(size * size) {}
    std::uint8_t& at(std::size_t row, std::size_t column) { return cells[row * n + column]; }
};

// Inverts `a` in place by Gauss-Jordan elimination. A Cauchy submatrix is
// always invertible; false would mean it was not one.
bool invert(Matrix& a) {
    const std::size_t n = a.n;
    Matrix inverse(n);
    for (std::size_t i = 0; i < n; ++i)
        inverse.at(i, i) = 1;
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        while (pivot < n && a.at(pivot, col) == 0)
            ++pivot;
        if (pivot == n) return false;
        for (std::size_t c = 0; c < n; ++c) {
            std::swap(a.at(col, c), a.at(pivot, c));
            std::swap(inverse.at(col, c), inverse.at(pivot, c));
        }
        const std::uint8_t scale = gf_inv(a.at(col, col));
        for (std::size_t c = 0; c < n; ++c) {
            a.at(col, c) = gf_mul(a.at(col, c), scale);
            inverse.at(col, c) = gf_mul(inverse.at(col, c), scale);
        }
        for (std::size_t row = 0; row < n; ++row) {
            const std::uint8_t factor = a.at(row, col);
            if (row == col || factor == 0) continue;
            for (std::size_t c = 0; c < n; ++c) {
                a.at(row, c) ^= gf_mul(factor, a.at(col, c));
                inverse.at(row, c) ^= gf_mul(factor, inverse.at(col, c));
            }
        }
    }
    a = std::move(inverse);
    return true;
}

bool well_shaped(std::span<const std::span<std::uint8_t>> data, std::span<const unsigned> missing,
                 std::span<const RsParityRow> parity) {
    const std::size_t k = data.size();
    if (k == 0 || k >= rs_max_rows) return false;
    const std::size_t length = data[0].size();
    if (!std::all_of(data.begin(), data.end(), [&](auto row) { return row.size() == length; }))
        return false;
    std::vector<bool> seen(k);
    for (const unsigned j : missing) {
        if (j >= k || seen[j]) return false;
        seen[j] = true;
    }
    std::vector<bool> seen_parity(rs_max_rows - k);
    for (const RsParityRow& p : parity) {
        if (p.r >= rs_max_rows - k || seen_parity[p.r] || p.bytes.size() != length) return false;
        seen_parity[p.r] = true;
    }
    return true;
}

} // namespace

RsDecodeStatus rs_decode(std::span<const std::span<std::uint8_t>> data,
                         std::span<const unsigned> missing, std::span<const RsParityRow> parity) {
    if (!well_shaped(data, missing, parity)) return RsDecodeStatus::bad_shape;
    if (parity.size() < missing.size()) return RsDecodeStatus::too_few_rows;
    const std::size_t e = missing.size();
    if (e == 0) return RsDecodeStatus::ok;
    const std::size_t length = data[0].size();
    std::vector<bool> is_missing(data.size());
    for (const unsigned j : missing)
        is_missing[j] = true;

    // Each parity row less what the rows at hand put in: what the missing
    // rows put in, e equations in e unknown rows.
    // Each row at hand is read once for all e of them.
    std::vector<std::uint8_t> syndromes(e * length);
    std::vector<unsigned> rows(e);
    for (std::size_t i = 0; i < e; ++i) {
        std::copy(parity[i].bytes.begin(), parity[i].bytes.end(), &syndromes[i * length]);
        rows[i] = parity[i].r;
    }
    for (unsigned j = 0; j < data.size(); ++j) {
        if (is_missing[j]) continue;
        RowsToAdd to;
        for (std::size_t i = 0; i < e; ++i)
            to.add(&syndromes[i * length], cauchy_coefficient(rows[i], j));
        to.add_products_of(data[j]);
    }
    const std::vector<std::uint8_t> m = rs_recovery_matrix(missing, rows);
    if (m.empty()) return RsDecodeStatus::bad_shape;
    // Missing row b is the sum over i of m(b, i) times syndrome i: each
    // syndrome added to every missing row.
    for (const unsigned j : missing)
        std::fill(data[j].begin(), data[j].end(), std::uint8_t{0});
    for (std::size_t i = 0; i < e; ++i) {
        RowsToAdd to;
        for (std::size_t b = 0; b < e; ++b)
            to.add(data[missing[b]].data(), m[b * e + i]);
        to.add_products_of({&syndromes[i * length], length});
    }
    return RsDecodeStatus::ok;
}

std::vector<std::uint8_t> rs_recovery_matrix(std::span<const unsigned> missing,
                                             std::span<const unsigned> parity_rows) {
    const std::size_t e = missing.size();
    if (parity_rows.size() != e) return {};
    Matrix a(e);
    for (std::size_t i = 0; i < e; ++i)
        for (std::size_t b = 0; b < e; ++b)
            a.at(i, b) = cauchy_coefficient(parity_rows[i], missing[b]);
    if (!invert(a)) return {};
    return std::move(a.cells);
}

} // namespace tarnwick::detail
