// render_report_pdf: characters, fonts, layout, object graph, serialisation.
#include "report/assembly.hpp"
#include "report/utf8.hpp"

namespace pelmor {
namespace {

ReportError pdf_error(std::string message) {
    return {ReportError::Pdf{std::move(message)}};
}

}  // namespace

// Gathers every distinct character of the title and all block kinds, which render_report_pdf
// passes on to load the fonts. A new block kind needs a branch here, or its characters would not
// be requested.
std::set<char32_t> collect_report_characters(const Report& report) {
    std::set<char32_t> chars{U' '};
    const auto add = [&](const std::string& text) {
        detail::for_each_code_point(text, [&](char32_t c) { chars.insert(c); });
    };
    add(report.title);
    for (const auto& block : report.blocks) {
        if (const auto* h = std::get_if<ReportBlock::Heading>(&block.kind)) {
            add(h->text);
        } else if (const auto* p = std::get_if<ReportBlock::Paragraph>(&block.kind)) {
            add(p->text);
        } else if (const auto* t = std::get_if<ReportBlock::Table>(&block.kind)) {
            for (const auto& header : t->headers)
                add(header);
            for (const auto& row : t->rows) {
                for (const auto& cell : row)
                    add(cell);
            }
        } else if (const auto* kv = std::get_if<ReportBlock::KeyValues>(&block.kind)) {
            for (const auto& [label, value] : kv->pairs) {
                add(label);
                add(value);
            }
        }
    }
    // Line feeds survive sanitising because they start new lines, but they are not drawn, so no
    // font should be asked for them: "A\nB" leaves space, A and B.
    chars.erase(U'\n');
    return chars;
}

// Takes the renderer by value because its fonts and pages are moved out of it. The order of the
// add calls fixes the object numbers described in the header.
korvane::Result<pdf::Document, ReportError> build_report_document(ReportRenderer renderer) {
    pdf::Document document("1.5");
    // The page tree root is reserved before it has content: each page needs it as Parent, while
    // its Kids are known only after the last page. Reserving it first also makes it object 1.
    const pdf::Ref root = document.reserve();
    const ReportFonts fonts = renderer.take_fonts();
    pdf::Dict font_resources = add_report_font_objects(fonts, document);
    pdf::Dict resources;
    resources.set("Font", std::move(font_resources));
    const pdf::Ref resources_ref = document.add(pdf::Object(std::move(resources)));

    pdf::Array kids;
    for (const auto& operations : renderer.take_pages()) {
        auto content = pdf::encode_content(operations);
        if (!content) return korvane::make_error(pdf_error(content.error()));
        const pdf::Ref content_ref = document.add(pdf::make_stream({}, std::move(content).value()));
        pdf::Dict page;
        page.set("Type", pdf::name("Page"));
        page.set("Parent", root);
        page.set("MediaBox", pdf::Array{{0, 0, kPageWidth, kPageHeight}});
        page.set("Resources", resources_ref);
        page.set("Contents", content_ref);
        kids.items.emplace_back(document.add(pdf::Object(std::move(page))));
    }
    pdf::Dict pages;
    pages.set("Type", pdf::name("Pages"));
    // The count is read before kids is moved into the dictionary, since a moved-from array need
    // not keep its size.
    const std::size_t count = kids.items.size();
    pages.set("Kids", std::move(kids));
    pages.set("Count", count);
    document.set(root, pdf::Object(std::move(pages)));

    pdf::Dict catalog;
    catalog.set("Type", pdf::name("Catalog"));
    catalog.set("Pages", root);
    document.trailer().set("Root", document.add(pdf::Object(std::move(catalog))));
    return document;
}

// Merges the given fields into any information dictionary the trailer already has. With Title A
// and Author B present and only the title C given, the result is Title C and Author B.
korvane::Status<ReportError> write_document_info(pdf::Document& document,
                                                 const DocumentInfo& info) {
    pdf::Dict dict;
    std::optional<pdf::Ref> existing;
    if (const auto* entry = document.trailer().get("Info")) {
        if (const auto* direct = std::get_if<pdf::Dict>(&entry->value)) {
            dict = *direct;
        } else if (const auto* ref = std::get_if<pdf::Ref>(&entry->value)) {
            // The reference must lead to a plain object holding a dictionary; a missing object or
            // another kind is an error, so it is not silently overwritten.
            const auto* object = document.get(*ref);
            const auto* held = object ? std::get_if<pdf::Object>(object) : nullptr;
            const auto* found = held ? std::get_if<pdf::Dict>(&held->value) : nullptr;
            if (!found)
                return korvane::make_error(pdf_error("document information cannot be read"));
            dict = *found;
            // Remembering the reference lets the object be replaced under its own number, so the
            // trailer entry stays as it is. A direct dictionary is instead moved to a new object.
            existing = *ref;
        }
    }
    const std::pair<const char*, const std::optional<std::string>*> fields[] = {
        {"Title", &info.title},
        {"Author", &info.author},
        {"Subject", &info.subject},
        {"Creator", &info.creator},
        {"Producer", &info.producer},
        {"CreationDate", &info.creation_date},
        {"ModDate", &info.modification_date}};
    for (const auto& [key, value] : fields) {
        // An unset field leaves the existing entry alone, while a set but empty string still
        // replaces it.
        if (*value) dict.set(key, pdf::text_string(**value));
    }
    if (existing) {
        document.set(*existing, pdf::Object(std::move(dict)));
    } else {
        document.trailer().set("Info", document.add(pdf::Object(std::move(dict))));
    }
    return korvane::Unit{};
}

// Characters are collected first because the fonts are loaded for exactly that set, and drawing
// needs the fonts. Any failing step returns its error and no bytes.
korvane::Result<std::vector<std::uint8_t>, ReportError> render_report_pdf(Report report) {
    auto fonts = load_report_fonts(collect_report_characters(report));
    if (!fonts) return korvane::make_error(std::move(fonts).error());
    ReportRenderer renderer(std::move(fonts).value());
    renderer.draw_report(report);

    auto document = build_report_document(std::move(renderer));
    if (!document) return korvane::make_error(std::move(document).error());
    DocumentInfo info;
    // The title can be moved out only now, after character collection and drawing have read the
    // report.
    info.title = std::move(report.title);
    info.creator = "pelmor";
    info.producer = "pelmor report builder";
    if (auto written = write_document_info(document.value(), info); !written) {
        return korvane::make_error(std::move(written).error());
    }
    // Renumbering changes object numbers, so it waits until pages, catalog and information are in
    // place and no earlier reference is used afterwards.
    document->prune_and_renumber();
    document->compress_streams();
    auto bytes = document->serialize();
    // Serialising failures are reported as Io, unlike the Pdf errors of the steps that build
    // objects.
    if (!bytes) return korvane::make_error(ReportError{ReportError::Io{bytes.error()}});
    return std::move(bytes).value();
}

}  // namespace pelmor
