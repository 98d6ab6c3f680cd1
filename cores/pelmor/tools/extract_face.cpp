// Build step: copies one face of a font collection into a standalone font file.
//   pelmor_extract_face <collection> <PostScript name> <output>
// The face is chosen by its PostScript name (name id 6); its tables are written
// unchanged under a fresh table directory.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "report/sfnt.hpp"

using pelmor::detail::Face;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <collection> <PostScript name> <output>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const auto count = Face::face_count(bytes).value_or(0);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto face = Face::parse(bytes, i);
        if (!face || face->name(6) != std::string(argv[2])) continue;
        std::vector<pelmor::detail::OutputTable> tables;
        for (const auto& t : face->tables())
            tables.push_back({t.tag, {t.data.begin(), t.data.end()}});
        const auto out = pelmor::detail::write_sfnt(face->sfnt_version(), std::move(tables));
        std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        if (!file.good()) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "%s has no face named %s\n", argv[1], argv[2]);
    return 1;
}
