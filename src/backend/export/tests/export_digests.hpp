// The digests of every file a session becomes (each export kind and the saved
// session file), as the digest test and the million-record digest benchmark
// take them: the capture goes the window's way (imported, installed into a
// workspace, which makes the Markdown summary, snapshotted, exported). Values
// that differ from run to run are fixed first: the session id (random for an
// import), the source path, the PDF's "Generated" time; the session file's
// creation time is blanked in its bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "domain/session.hpp"
#include "domain/workspace.hpp"
#include "domain/workspace_ops.hpp"
#include "export/export.hpp"
#include "pelmor/report.hpp"
#include "storage/session_store.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/sha256.hpp"

namespace korvane::digests {

namespace fs = std::filesystem;

inline constexpr std::string_view kPdfGeneratedAt = "2026-01-01T00:00:00.000Z";

// The kinds in the order of the data file's lines.
inline constexpr std::string_view kKinds[] = {"pcapng", "csv", "json", "html",
                                              "text",   "md",  "pdf",  "kvane"};

using Digests = std::map<std::string, std::string, std::less<>>;

// name -> kind -> digest, from a data file of "name kind digest" lines ("#" starts a
// comment line).
using DigestTable = std::map<std::string, Digests>;

inline DigestTable read_digest_table(const fs::path& file) {
    DigestTable table;
    std::istringstream lines(testing::read_text(file));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line.front() == '#') continue;
        std::istringstream fields(line);
        std::string name, kind, digest;
        if (fields >> name >> kind >> digest) table[name][kind] = digest;
    }
    return table;
}

// The saved file with the creation time of its manifest row (the only value
// of a save that depends on the clock) turned into zeros: the "Korvane"
// product text, the schema version's byte, then an RFC 3339 text.
inline std::vector<std::uint8_t> blank_session_created_at(std::vector<std::uint8_t> file) {
    const std::string_view product = "Korvane";
    const auto is_digit = [](std::uint8_t b) { return b >= '0' && b <= '9'; };
    for (std::size_t at = 0; at + product.size() + 32 < file.size(); ++at) {
        if (std::memcmp(file.data() + at, product.data(), product.size()) != 0) continue;
        for (std::size_t start = at + product.size(); start < at + product.size() + 4; ++start) {
            std::size_t end = start;
            while (end < file.size() && end < start + 32 && file[end] != 'Z')
                ++end;
            if (end - start < 19 || file[start + 4] != '-' || file[start + 10] != 'T') continue;
            for (std::size_t i = start; i < end; ++i) {
                if (is_digit(file[i])) file[i] = '0';
            }
            return file;
        }
    }
    return {};  // no creation time: nothing to compare
}

inline std::string file_digest(const fs::path& path) {
    const auto bytes = testing::read_file_bytes(path);
    if (!bytes) return "unreadable";
    return testing::sha256_hex(*bytes);
}

// The digests of every kind of one imported capture, written in `folder`; a
// kind that could not be written has "failed: {why}" as its digest.
inline Digests export_digests(CaptureSession imported, std::string_view name,
                              const fs::path& folder) {
    imported.document.session_id = "import-fixed";
    imported.document.metadata["sourcePath"] = std::string(name);
    SessionWorkspace ws = new_live_workspace();
    install_session(ws, std::move(imported), FileSource{std::string(name), 0});
    const CaptureSession session = snapshot_session(ws);

    Digests digests;
    const std::pair<std::string_view, ExportKind> written[] = {
        {"pcapng", ExportKind::Pcapng},  {"csv", ExportKind::Csv},
        {"json", ExportKind::Json},      {"html", ExportKind::Html},
        {"text", ExportKind::PlainText}, {"md", ExportKind::Markdown},
    };
    for (const auto& [kind, export_kind] : written) {
        const fs::path target = folder / ("export." + std::string(kind));
        const auto status =
            export_session(target.string(), export_kind, session, ws.brief.markdown);
        digests[std::string(kind)] =
            status ? file_digest(target) : "failed: " + format_backend_error(status.error());
    }
    auto pdf = pelmor::render_report_pdf(build_pdf_report_content(session, kPdfGeneratedAt));
    digests["pdf"] = pdf ? testing::sha256_hex(*pdf) : "failed: the report";

    const fs::path saved = folder / "session.kvane";
    const auto status = save_session(saved.string(), session);
    auto bytes = testing::read_file_bytes(saved);
    digests["kvane"] = !status ? "failed: " + format_backend_error(status.error())
                       : bytes ? testing::sha256_hex(blank_session_created_at(std::move(*bytes)))
                               : "failed: unreadable";
    return digests;
}

}  // namespace korvane::digests
