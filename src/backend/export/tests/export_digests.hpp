// The digests of every file a session becomes (each export kind and the saved
// session file), as the digest test and the million-record digest benchmark
// take them: the capture goes the window's way (imported, installed into a
// workspace, which makes the Markdown summary, snapshotted, exported). Values
// that differ from run to run are fixed first: the session id (random for an
// import), the source path, the PDF's "Generated" time. The session file's
// digest is that of its content, not of its bytes (page layout is SQLite's):
// its header values, its schema and every row of every table, the creation
// time blanked.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "domain/session.hpp"
#include "domain/workspace.hpp"
#include "domain/workspace_ops.hpp"
#include "export/export.hpp"
#include "pelmor/report.hpp"
#include "platform/path_text.hpp"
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

// The content of a saved session file as one text: application id and user
// version, the schema objects by name (type, name, table, SQL), then each table's
// rows in rowid order with their rowid, every value tagged with its storage
// class. The manifest's created_at (the only value of a save that depends on the
// clock) has its digits turned into zeros. None when the file cannot be read.
inline std::optional<std::string> session_content(const fs::path& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_text(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return std::nullopt;
    }
    std::string out;
    bool ok = true;
    const auto dump = [&](const std::string& sql, bool blank_created_at) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ok = false;
            return;
        }
        out += sql + "\n";
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                const int type = sqlite3_column_type(statement, c);
                out += std::to_string(type) + ":";
                if (type == SQLITE_INTEGER) {
                    out += std::to_string(sqlite3_column_int64(statement, c));
                } else if (type == SQLITE_FLOAT) {
                    out += std::to_string(sqlite3_column_double(statement, c));
                } else if (type != SQLITE_NULL) {
                    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, c));
                    std::string value(data != nullptr ? data : "",
                                      static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
                    if (blank_created_at &&
                        std::string_view(sqlite3_column_name(statement, c)) == "created_at") {
                        for (char& ch : value)
                            if (ch >= '0' && ch <= '9') ch = '0';
                    }
                    out += std::to_string(value.size()) + ":" + value;
                }
                out += '|';
            }
            out += '\n';
        }
        if (sqlite3_finalize(statement) != SQLITE_OK) ok = false;
    };
    dump("PRAGMA application_id", false);
    dump("PRAGMA user_version", false);
    dump("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name", false);
    for (const std::string_view table : kSessionTables) {
        dump("SELECT rowid, * FROM " + std::string(table) + " ORDER BY rowid", table == "manifest");
    }
    sqlite3_close(db);
    if (!ok) return std::nullopt;
    return out;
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
    const auto content = status ? session_content(saved) : std::nullopt;
    digests["kvane"] = !status   ? "failed: " + format_backend_error(status.error())
                       : content ? testing::sha256_hex(std::string_view(*content))
                                 : "failed: unreadable";
    return digests;
}

}  // namespace korvane::digests
