/*
 * Checks the PDF object model at the level of bytes: how values are spelled, how a document is
 * laid out with its cross-reference stream, and what compression and pruning do to stored objects.
 * Tests add objects to a Document, point the trailer's Root at one of them and then serialise it
 * or look objects up by reference. Numbers are given out from 1 in the order of add and reserve,
 * and the expected texts depend on that. Compression and pruning are separate calls that change
 * the document in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "report/pdf.hpp"

namespace pelmor::pdf {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Returns the written form of one value. As the first object added it gets number 1, so its text
// lies between "1 0 obj\n" (8 characters) and the next "\nendobj".
std::string written(Object object) {
    Document doc("1.5");
    doc.trailer().set("Root", doc.add(std::move(object)));
    auto bytes = doc.serialize();
    const std::string text = text_of(bytes.value());
    const auto start = text.find("1 0 obj\n") + 8;
    return text.substr(start, text.find("\nendobj") - start);
}

TEST(PdfWriter, WritesValuesInTheirPdfForms) {
    // Setting B again replaces its value but keeps its place before A.
    EXPECT_EQ(written(Dict().set("B", 1).set("A", name("X Y")).set("B", 2)), "<</B 2 /A /X#20Y>>");
    EXPECT_EQ(written(Array{{0.93f, 159.68f, 595.0f, -0.0f, 0.17f, std::int64_t(-7)}}),
              "[0.93 159.68 595 0 0.17 -7]");
    EXPECT_EQ(written(LiteralString{"a(b)\\c\n"}), "(a\\(b\\)\\\\c\\n)");
    EXPECT_EQ(written(HexString{{0x00, 0xAB}}), "<00AB>");
    EXPECT_EQ(written(Array{{Ref{1}, Null{}, true}}), "[1 0 R null true]");
    EXPECT_EQ(written(text_string("Report")), "(Report)");
    // Text outside ASCII becomes UTF-16BE after the mark FEFF. U+1F600 needs a surrogate pair,
    // D83D DE00.
    EXPECT_EQ(written(text_string("\xe4\xb8\xad\xf0\x9f\x98\x80")), "<FEFF4E2DD83DDE00>");
}

TEST(PdfWriter, SerialisesWithACrossReferenceStream) {
    Document doc("1.5");
    // Reserving a number first lets parent and child refer to each other; set() fills in the
    // object later.
    const Ref root = doc.reserve();
    const Ref page = doc.add(Object(Dict().set("Parent", root)));
    doc.set(root, Object(Dict().set("Kids", Array{{page}})));
    doc.trailer().set("Root", root);
    const std::string text = text_of(doc.serialize().value());

    EXPECT_EQ(text.rfind("%PDF-1.5\n%\xBB\xAD\xC0\xDE\n", 0), 0u);
    EXPECT_EQ(text.find("\nxref"), std::string::npos);
    // The stream is the third object. Entries run from 0 to 3 and take 1 + 4 + 2 = 7 bytes each,
    // so the length is 4 * 7 = 28.
    EXPECT_NE(
        text.find(
            "3 0 obj\n<</Type /XRef /Size 4 /W [1 4 2] /Index [0 4] /Root 1 0 R /Length 28>>"),
        std::string::npos);
    const auto startxref = text.rfind("startxref\n");
    ASSERT_NE(startxref, std::string::npos);
    const std::size_t offset = std::stoul(text.substr(startxref + 10));
    EXPECT_EQ(text.compare(offset, 8, "3 0 obj\n"), 0);
    EXPECT_EQ(text.substr(text.size() - 6), "%%EOF\n");
    // Entry of object 1 points at "1 0 obj".
    const auto data = text.find("stream\n", offset) + 7;
    // Skips the 7 bytes of entry 0. The data can be read directly because compress_streams() was
    // not called.
    const auto* entry = reinterpret_cast<const unsigned char*>(text.data() + data + 7);
    const std::size_t first =
        (std::size_t(entry[1]) << 24) | (entry[2] << 16) | (entry[3] << 8) | entry[4];
    EXPECT_EQ(entry[0], 1);
    EXPECT_EQ(text.compare(first, 8, "1 0 obj\n"), 0);
}

TEST(PdfWriter, NonFiniteRealsFailInsteadOfWritingGarbage) {
    Document doc("1.5");
    doc.trailer().set("Root", doc.add(Object(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_FALSE(doc.serialize().ok());
    EXPECT_FALSE(encode_content({{"w", {std::numeric_limits<float>::infinity()}}}).ok());
}

TEST(PdfWriter, CompressesStreamsOnlyWhenWorthIt) {
    Document doc("1.5");
    const Ref big = doc.add(make_stream({}, std::vector<std::uint8_t>(1000, 'a')));
    const Ref small = doc.add(make_stream({}, std::vector<std::uint8_t>(30, 'b')));
    doc.compress_streams();
    const auto& packed = std::get<Stream>(*doc.get(big));
    EXPECT_EQ(std::get<Name>(packed.dict.get("Filter")->value).value, "FlateDecode");
    EXPECT_EQ(std::get<std::int64_t>(packed.dict.get("Length")->value),
              std::int64_t(packed.data.size()));
    // Zlib would shorten 30 equal bytes too, so a smaller result alone does not get a stream
    // compressed.
    const auto& plain = std::get<Stream>(*doc.get(small));
    EXPECT_EQ(plain.dict.get("Filter"), nullptr);
    EXPECT_EQ(plain.data.size(), 30u);
}

TEST(PdfWriter, PruneDropsUnreachableObjectsAndRenumbers) {
    Document doc("1.5");
    doc.add(Object(1));  // unreachable
    const Ref b = doc.add(Object(2));
    const Ref c = doc.add(Object(Array{{b}}));
    doc.trailer().set("Root", c);
    doc.prune_and_renumber();
    // Survivors keep their relative order: b goes from 2 to 1 and c from 3 to 2. References in the
    // trailer and inside objects are rewritten, while b and c held here still carry the old
    // numbers.
    EXPECT_EQ(doc.highest_number(), 2u);
    EXPECT_EQ(std::get<Ref>(doc.trailer().get("Root")->value).number, 2u);
    const auto& array = std::get<Array>(std::get<Object>(*doc.get(Ref{2})).value);
    EXPECT_EQ(std::get<Ref>(array.items[0].value).number, 1u);
}

}  // namespace
}  // namespace pelmor::pdf
