#include "repair_pieces.hpp"

#include "crc32.hpp"
#include "reed_solomon.hpp"

#include <algorithm>

namespace tarnwick {
namespace detail {
namespace {

// The most parity one piece makes, and the most input it reads at once.
constexpr std::uint64_t piece_parity_max = std::uint64_t{2} << 20;
constexpr std::uint32_t lines_per_read = 2048;
constexpr std::uint64_t group_bytes = repair_group_lines * repair_row_bytes;

// The stripes whose parity one piece makes: as many as keep its parity
// within piece_parity_max, and at least one.
std::uint32_t stripes_per_piece(const RepairBlock& block) {
    const std::uint64_t stripe_parity = std::uint64_t{block.parity_rows} * repair_row_bytes;
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(piece_parity_max / stripe_parity, 1, block.stripes));
}

std::uint64_t parity_pieces(const RepairBlock& block) {
    return ceil_div(block.stripes, stripes_per_piece(block));
}

// A block whose parity fits one piece is one piece, its group checks made
// from the same reads; a larger one is a piece for its group checks, then
// one for each range of stripes.
std::uint64_t pieces_of(const RepairBlock& block) {
    const std::uint64_t parity = parity_pieces(block);
    return parity == 1 ? 1 : parity + 1;
}

struct Piece {
    RepairBlock block;
    std::uint64_t block_index = 0;
    bool checks = false;
    bool parity = false;
    std::uint32_t first_stripe = 0;
    std::uint32_t stripes = 0;
};

Piece piece_at(const RepairLayout& layout, std::uint64_t pieces_per_full_block,
               std::uint64_t index) {
    Piece piece;
    piece.block_index = std::min(index / pieces_per_full_block, layout.blocks - 1);
    piece.block = repair_block(layout, piece.block_index);
    const std::uint64_t k = index - piece.block_index * pieces_per_full_block;
    const std::uint32_t per_piece = stripes_per_piece(piece.block);
    const bool whole = parity_pieces(piece.block) == 1;
    piece.checks = whole || k == 0;
    piece.parity = whole || k > 0;
    // The checks read every line in order, as if of every stripe.
    piece.first_stripe = piece.checks ? 0 : static_cast<std::uint32_t>((k - 1) * per_piece);
    piece.stripes = piece.checks ? piece.block.stripes
                                 : std::min(per_piece, piece.block.stripes - piece.first_stripe);
    return piece;
}

// The group checks of a block's bytes, read in order, and the CRC-32 of
// them all, joined from the groups' as the writer joins the file's.
class BlockChecks {
  public:
    void add(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const std::size_t take = std::min<std::size_t>(bytes.size(), held(group_bytes - fill_));
            group_crc_ = crc32(bytes.first(take), group_crc_);
            fill_ += take;
            bytes = bytes.subspan(take);
            if (fill_ == group_bytes) end_group();
        }
    }
    // The last group of the input may be short.
    void end() {
        if (fill_ > 0) end_group();
    }
    std::span<const std::uint8_t> checks() const { return checks_; }
    std::uint32_t crc() const { return crc_; }

  private:
    void end_group() {
        static constexpr std::uint32_t past_full_group = crc32_shift(group_bytes);
        crc_ = fill_ == group_bytes ? crc32_multiply(past_full_group, crc_) ^ group_crc_
                                    : crc32_combine(crc_, group_crc_, fill_);
        for (unsigned i = 0; i < 4; ++i)
            checks_.push_back(static_cast<std::uint8_t>(group_crc_ >> (24u - 8u * i)));
        group_crc_ = 0;
        fill_ = 0;
    }
    std::vector<std::uint8_t> checks_;
    std::uint32_t group_crc_ = 0;
    std::uint64_t fill_ = 0;
    std::uint32_t crc_ = 0;
};

// One piece being made: its reads, its checks, its parity, and the puts.
class PieceMaker {
  public:
    PieceMaker(const RepairLayout& layout, const Piece& piece, RepairInput& input,
               RepairPlaces& places)
        : layout_(layout), piece_(piece), input_(input), places_(places),
          in_(lines_per_read * repair_row_bytes) {
        // A whole block's parity with the zero bytes that pad it to whole
        // lines, so that one put takes it all.
        if (whole_block())
            parity_.assign(held(piece.block.parity_lines * repair_content_bytes), 0);
        else if (piece.parity)
            parity_.assign(
                held(std::uint64_t{piece.block.parity_rows} * piece.stripes * repair_row_bytes), 0);
    }

    // The block's CRC-32 when the piece makes its checks.
    bool make(std::uint32_t& block_crc) {
        const bool read = piece_.stripes == piece_.block.stripes ? read_in_order() : read_rows();
        if (!read || !put_parity()) return false;
        if (!piece_.checks) return true;
        checks_.end();
        block_crc = checks_.crc();
        return put(RepairStore::Part::checks, piece_.block.first_line / repair_group_lines * 4,
                   checks_.checks());
    }

  private:
    // Reads `lines` lines of the input from line `first` of the block into
    // the start of in_, the bytes past the input's end (in its last line)
    // zero: the bytes of the input read, or nothing when a read fails or
    // the input ends before its size.
    std::optional<std::span<const std::uint8_t>> read_lines(std::uint64_t first,
                                                            std::uint32_t lines) {
        const std::uint64_t at = (piece_.block.first_line + first) * repair_row_bytes;
        const std::size_t room = std::size_t{lines} * repair_row_bytes;
        const std::size_t want =
            held(std::min<std::uint64_t>(room, layout_.parameters.file_size - at));
        std::size_t got = 0;
        while (got < want) {
            const long n = input_.read_at(static_cast<std::int64_t>(at + got),
                                          reinterpret_cast<char*>(in_.data() + got), want - got);
            if (n <= 0) return std::nullopt;
            got += static_cast<std::size_t>(n);
        }
        std::fill(in_.begin() + static_cast<std::ptrdiff_t>(want),
                  in_.begin() + static_cast<std::ptrdiff_t>(room), std::uint8_t{0});
        return std::span<const std::uint8_t>(in_).first(want);
    }

    // Every line of the block in order (the checks want them so): the
    // lines of one row number meet consecutive parity bytes, as in the
    // writer.
    bool read_in_order() {
        const std::uint32_t stripes = piece_.block.stripes;
        for (std::uint32_t line = 0; line < piece_.block.lines; line += lines_per_read) {
            const std::uint32_t lines = std::min(lines_per_read, piece_.block.lines - line);
            const auto bytes = read_lines(line, lines);
            if (!bytes) return false;
            if (piece_.checks) checks_.add(*bytes);
            if (!piece_.parity) continue;
            for (std::uint32_t done = 0; done < lines;) {
                const std::uint32_t stripe = (line + done) % stripes;
                const std::uint32_t run = std::min(lines - done, stripes - stripe);
                code((line + done) / stripes, stripe, std::size_t{done} * repair_row_bytes, run);
                done += run;
            }
        }
        return true;
    }

    // The lines of the piece's stripes, row by row: the run of each row
    // read in pieces of lines_per_read lines.
    bool read_rows() {
        const RepairBlock& block = piece_.block;
        const std::uint32_t rows = static_cast<std::uint32_t>(ceil_div(block.lines, block.stripes));
        for (std::uint32_t row = 0; row < rows; ++row) {
            const std::uint64_t row_start = std::uint64_t{row} * block.stripes;
            for (std::uint32_t t = 0; t < piece_.stripes; t += lines_per_read) {
                const std::uint64_t first = row_start + piece_.first_stripe + t;
                if (first >= block.lines) return true; // the last row is short
                const auto lines = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                    {lines_per_read, piece_.stripes - t, block.lines - first}));
                if (!read_lines(first, lines)) return false;
                code(row, piece_.first_stripe + t, 0, lines);
            }
        }
        return true;
    }

    // Adds `lines` lines at `from` in in_, of row `row` from stripe
    // `stripe` on, to the piece's parity.
    void code(std::uint32_t row, std::uint32_t stripe, std::size_t from, std::uint32_t lines) {
        const auto run =
            std::span<const std::uint8_t>(in_).subspan(from, std::size_t{lines} * repair_row_bytes);
        rs_add_data_row(row, run,
                        &parity_[std::size_t{stripe - piece_.first_stripe} * repair_row_bytes],
                        std::size_t{piece_.stripes} * repair_row_bytes, piece_.block.parity_rows);
    }

    // Parity row r of the piece's stripes goes where the block's parity has
    // it; the last stripes' piece also puts the zero bytes that pad the
    // block's parity to whole lines. A whole block's parity is one put, so
    // that threads putting into one file take its lock less often.
    bool put_parity() {
        if (!piece_.parity) return true;
        const RepairBlock& block = piece_.block;
        const std::uint64_t start =
            (block.first_sequence - 1 - layout_.check_lines) * repair_content_bytes;
        if (whole_block()) return put(RepairStore::Part::parity, start, parity_);
        const std::size_t row_bytes = std::size_t{piece_.stripes} * repair_row_bytes;
        for (std::uint32_t r = 0; r < block.parity_rows; ++r) {
            const std::uint64_t at =
                start + (std::uint64_t{r} * block.stripes + piece_.first_stripe) * repair_row_bytes;
            if (!put(RepairStore::Part::parity, at,
                     std::span<const std::uint8_t>(parity_).subspan(r * row_bytes, row_bytes)))
                return false;
        }
        if (piece_.first_stripe + piece_.stripes < block.stripes) return true;
        static constexpr std::array<std::uint8_t, repair_content_bytes> zeros{};
        const std::uint64_t padding =
            block.parity_lines * repair_content_bytes - block.parity_bytes;
        return put(RepairStore::Part::parity, start + block.parity_bytes,
                   std::span(zeros).first(held(padding)));
    }

    bool whole_block() const { return piece_.parity && piece_.stripes == piece_.block.stripes; }

    bool put(RepairStore::Part part, std::uint64_t at, std::span<const std::uint8_t> bytes) {
        return bytes.empty() || places_.put(part, at, bytes);
    }

    const RepairLayout& layout_;
    const Piece& piece_;
    RepairInput& input_;
    RepairPlaces& places_;
    std::vector<std::uint8_t> in_;
    std::vector<std::uint8_t> parity_;
    BlockChecks checks_;
};

} // namespace

std::uint32_t file_crc_of(const RepairLayout& layout, std::span<const std::uint32_t> block_crcs) {
    const std::uint64_t block_bytes =
        std::uint64_t{layout.parameters.block_lines} * repair_row_bytes;
    std::uint32_t crc = 0;
    for (std::uint64_t b = 0; b < layout.blocks; ++b) {
        const std::uint64_t bytes =
            std::min(block_bytes, layout.parameters.file_size - b * block_bytes);
        crc = crc32_combine(crc, block_crcs[held(b)], bytes);
    }
    return crc;
}

} // namespace detail

RepairInput::~RepairInput() = default;
RepairPlaces::~RepairPlaces() = default;

std::optional<RepairPieces> RepairPieces::create(unsigned percent, std::int64_t size) {
    if (size < 0) return std::nullopt;
    const auto file_size = static_cast<std::uint64_t>(size);
    return detail::RepairPiecesOfBlocks::create(percent, file_size,
                                                detail::repair_block_lines_for(file_size));
}

std::optional<RepairPieces> detail::RepairPiecesOfBlocks::create(unsigned percent,
                                                                 std::uint64_t size,
                                                                 std::uint32_t block_lines) {
    const auto layout =
        repair_layout({.percent = percent, .block_lines = block_lines, .file_size = size});
    if (!layout) return std::nullopt;
    auto state = std::make_unique<RepairPieces::State>();
    state->layout = *layout;
    state->pieces_per_full_block = pieces_of(repair_block_shape(block_lines, percent));
    if (layout->blocks > 0)
        state->count = (layout->blocks - 1) * state->pieces_per_full_block +
                       pieces_of(repair_block(*layout, layout->blocks - 1));
    state->block_crcs.resize(held(layout->blocks));
    return RepairPieces(std::move(state));
}

RepairPieces::RepairPieces(std::unique_ptr<State> state) : state_(std::move(state)) {}
RepairPieces::~RepairPieces() = default;
RepairPieces::RepairPieces(RepairPieces&&) noexcept = default;
RepairPieces& RepairPieces::operator=(RepairPieces&&) noexcept = default;

std::uint64_t RepairPieces::count() const {
    return state_->count;
}

std::int64_t RepairPieces::size() const {
    return static_cast<std::int64_t>(state_->layout.parameters.file_size);
}

bool RepairPieces::make(std::uint64_t index, RepairInput& input, RepairPlaces& places) {
    if (index >= state_->count) return false;
    const detail::Piece piece =
        detail::piece_at(state_->layout, state_->pieces_per_full_block, index);
    std::uint32_t block_crc = 0;
    if (!detail::PieceMaker(state_->layout, piece, input, places).make(block_crc)) return false;
    if (piece.checks) state_->block_crcs[detail::held(piece.block_index)] = block_crc;
    return true;
}

} // namespace tarnwick
