/*
 * Runs random edits on a PieceList and the same edits on a plain vector of strings, and compares
 * the two after each step. The random source builds pieces and their expected lines side by side,
 * so the vector is the reference for what the list should hold. The comparison reads the list
 * three ways: by row index, through its raw pieces, and by walking stretches forward and backward.
 * A second test pins down locating and splitting with fixed numbers. One generator with a fixed
 * seed is passed through all the helpers, so adding or removing a draw anywhere changes every
 * later step.
 */
#include "document/table/piece_list.h"
#include "document/table/record_block.h"
#include "document/table/text_lines.h"
#include "tests/support/test_support.h"

#include <random>
#include <string>
#include <vector>

using namespace vendramo;
using vendramo::test::linesOf;
using vendramo::test::recordsOf;
using Lines = std::vector<std::string>;

namespace {

// Pieces over the three kinds of source, with the lines they stand for.
struct Source {
    RowPieces pieces;
    Lines lines;
};

Source someRows(std::mt19937& rng) {
    Source out;
    switch (rng() % 3) {
    case 0: { // records of an opened file, keyed from a random first key
        const int width = 1 + static_cast<int>(rng() % 4);
        const int count = 1 + static_cast<int>(rng() % 30);
        std::string bytes;
        for (int i = 0; i < count * width; ++i)
            bytes += static_cast<char>(rng());
        RowPiece piece;
        piece.kind = RowPiece::Kind::Records;
        piece.records = recordsOf(bytes, width);
        piece.count = static_cast<std::uint64_t>(count);
        piece.key = static_cast<std::int64_t>(rng() % 1000);
        for (int i = 0; i < count; ++i) {
            // The expected value is decoded straight from the bytes at this row's stride, so a
            // wrong offset or key inside a piece shows up as a different line. With key 7, the
            // third row must read "9=" and the number at byte 2 * width.
            const auto value =
                RecordBlock::Decode(reinterpret_cast<const unsigned char*>(bytes.data()) + i * width, width);
            out.lines.push_back(std::to_string(piece.key + i) + "=" + std::to_string(value));
        }
        out.pieces.push_back(std::move(piece));
        break;
    }
    case 1: { // lines of a loaded table file
        const int count = 1 + static_cast<int>(rng() % 30);
        std::string text;
        for (int i = 0; i < count; ++i) {
            // Text lines carry their own keys, which may repeat and follow no order, unlike record
            // keys, which are counted on from the piece's first key.
            out.lines.push_back(std::to_string(rng() % 50) + "=t" + std::to_string(rng() % 1000));
            text += out.lines.back() + "\r\n";
        }
        RowPiece piece;
        piece.kind = RowPiece::Kind::Text;
        piece.text = linesOf(text);
        piece.count = static_cast<std::uint64_t>(count);
        out.pieces.push_back(std::move(piece));
        break;
    }
    default: // lines of the table's own
        for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i) {
            // Each of these lines becomes a piece of one row, so this source can add several
            // pieces at once where the other two add one.
            out.lines.push_back("o" + std::to_string(rng() % 100) + "=v");
            out.pieces.push_back(RowPiece::own(out.lines.back()));
        }
    }
    return out;
}

// Expands the pieces without going through the list's row lookup, so it checks the stored pieces
// and their counts by themselves.
Lines linesOfPieces(const RowPieces& pieces) {
    Lines lines;
    for (const RowPiece& piece : pieces)
        for (std::uint64_t i = 0; i < piece.count; ++i)
            lines.push_back(piece.lineAt(i));
    return lines;
}

// Every row read by its index, and the stretches of a random run walked
// both ways, against the plain list.
void expectSame(const PieceList& list, const Lines& plain, std::mt19937& rng) {
    ASSERT_EQ(list.count(), static_cast<std::int64_t>(plain.size()));
    for (std::size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(list.lineAt(RowIndex(static_cast<std::int64_t>(i))), plain[i]) << "row " << i;
    ASSERT_EQ(linesOfPieces(list.pieces()), plain);
    // The draws below take a remainder by the size, which must not be zero.
    if (plain.empty())
        return;
    const auto begin = static_cast<std::int64_t>(rng() % plain.size());
    // The run has at least one row and may reach the last: with 10 rows and begin 7, end is 8, 9
    // or 10.
    const auto end = begin + 1 + static_cast<std::int64_t>(rng() % (plain.size() - begin));
    for (const bool backward : {false, true}) {
        Lines walked;
        // A stretch's index is its first row in both directions, so going backward the count comes
        // off before the check, and going forward it is added after. For rows [3, 9) in stretches
        // of 2 and 4, the indices are 3, 5 forward and 5, 3 backward.
        std::int64_t expectedIndex = backward ? end : begin;
        list.ForEachStretch({RowIndex(begin), RowIndex(end)}, backward, [&](const PieceList::Stretch& s) {
            if (backward)
                expectedIndex -= static_cast<std::int64_t>(s.count);
            EXPECT_EQ(s.index, RowIndex(expectedIndex));
            EXPECT_GT(s.count, 0u);
            Lines stretch;
            for (std::uint64_t i = 0; i < s.count; ++i)
                stretch.push_back(s.piece.lineAt(s.offset + i));
            // Going backward, stretches come last first but rows within one stay in ascending
            // order, so putting each at the front restores the plain order.
            walked.insert(backward ? walked.begin() : walked.end(), stretch.begin(), stretch.end());
            if (!backward)
                expectedIndex += static_cast<std::int64_t>(s.count);
            return true;
        });
        EXPECT_EQ(walked, Lines(plain.begin() + begin, plain.begin() + end)) << (backward ? "backward" : "forward");
    }
}

} // namespace

TEST(PieceList, BehavesLikeAPlainListOfLines) {
    std::mt19937 rng(20261217);
    for (int round = 0; round < 40; ++round) {
        PieceList list;
        Lines plain;
        for (int step = 0; step < 120; ++step) {
            const auto size = static_cast<std::int64_t>(plain.size());
            // May equal size, which makes a splice here an append.
            const auto at = size == 0 ? 0 : static_cast<std::int64_t>(rng() % (size + 1));
            switch (rng() % 5) {
            case 0:
            case 1: { // splice: rows out, pieces in
                // Bounded by the rows left after at, then to 19 at most: with 10 rows and at 7, it
                // is 0 to 3.
                const auto remove = static_cast<std::int64_t>(rng() % (size - at + 1) % 20);
                // About one splice in four inserts nothing and only removes.
                Source insert = rng() % 4 == 0 ? Source{} : someRows(rng);
                list.splice(RowIndex(at), remove, insert.pieces);
                plain.erase(plain.begin() + at, plain.begin() + at + remove);
                plain.insert(plain.begin() + at, insert.lines.begin(), insert.lines.end());
                break;
            }
            case 2: { // copies of a run of rows, cut to them, leave the rows as they are
                // May equal at, so copying an empty run is covered too.
                const auto end = at + static_cast<std::int64_t>(rng() % (size - at + 1));
                EXPECT_EQ(linesOfPieces(list.copyRows({RowIndex(at), RowIndex(end)})),
                          Lines(plain.begin() + at, plain.begin() + end));
                break;
            }
            case 3: { // a piece in place of another, of as many rows
                if (size == 0)
                    break;
                // Held to an existing row, because splitting at the row count gives the number of
                // pieces, which is no piece to replace. After the split the piece begins exactly
                // at the chosen row.
                const std::size_t piece = list.splitAt(RowIndex(std::min(at, size - 1)));
                const std::int64_t start = list.startOf(piece).value();
                const RowPiece& old = list.pieces()[piece];
                RowPieces replacement;
                // One piece is replaced by as many one-row pieces as it had rows. The old piece is
                // a reference into the list, so it is read to the end before the replacement goes
                // in.
                for (std::uint64_t i = 0; i < old.count; ++i) {
                    plain[static_cast<std::size_t>(start) + i] = "r" + std::to_string(rng() % 100) + "=";
                    replacement.push_back(RowPiece::own(plain[static_cast<std::size_t>(start) + i]));
                }
                list.replacePiece(piece, std::move(replacement));
                break;
            }
            default: { // a copy taken now keeps what it saw
                const PieceList copy = list;
                const Lines before = plain;
                // Emptying the list while the copy is alive shows whether the two share anything
                // that an edit changes; the copy is then assigned back so the round goes on with
                // its rows.
                list.splice(RowIndex(0), size, {});
                plain.clear();
                expectSame(copy, before, rng);
                list = copy;
                plain = before;
            }
            }
            expectSame(list, plain, rng);
            // A failed ASSERT inside expectSame only returns from that helper, so the test has to
            // stop here itself, naming the step.
            if (HasFatalFailure())
                FAIL() << "round " << round << ", step " << step;
        }
    }
}

TEST(PieceList, FindsEachRowsPieceAndOffset) {
    PieceList list({RowPiece::own("a="), RowPiece::own("b="), RowPiece::own("c=")});
    // The ten records go between "a=" and "b=", giving rows 0, 1 to 10, 11 and 12 over four
    // pieces. Row 5 is therefore offset 4 in piece 1, with key 1 + 4 = 5.
    list.splice(RowIndex(1), 0, {[] {
                    RowPiece p;
                    p.kind = RowPiece::Kind::Records;
                    p.records = recordsOf(std::string(10, '\x07'), 1);
                    p.count = 10;
                    p.key = 1;
                    return p;
                }()});
    EXPECT_EQ(list.count(), 13);
    const auto at = list.locate(RowIndex(5));
    EXPECT_EQ(at.piece, 1u);
    EXPECT_EQ(at.offset, 4u);
    EXPECT_EQ(list.lineAt(RowIndex(5)), "5=7");
    EXPECT_EQ(list.lineAt(RowIndex(12)), "c=");
    // A cut where a piece already begins adds no piece.
    EXPECT_EQ(list.splitAt(RowIndex(11)), 2u);
    EXPECT_EQ(list.pieces().size(), 4u);
    // Row 6 is offset 5 in the records, so they are cut into two pieces of five rows, and the
    // second half becomes piece 2.
    EXPECT_EQ(list.splitAt(RowIndex(6)), 2u);
    EXPECT_EQ(list.pieces().size(), 5u);
    // The row just past the end is accepted and gives the position after the last piece.
    EXPECT_EQ(list.splitAt(RowIndex(13)), list.pieces().size());
}
