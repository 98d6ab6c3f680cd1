// Building the language tables of a catalog at compile time, for the kit's catalog and for a
// program's own: a table has every key of the English rows in their order, with the texts given
// for it and no text elsewhere. A text for a key the English rows lack, a key given twice, or
// (for a complete table) a key left without a text stops the build.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>

#include "quarn/i18n/catalog.hpp"

namespace quarn {

struct CatalogTranslation {
    std::string_view key;
    std::string_view text;
};

enum class TableCoverage : bool { Partial, Complete };

template <std::size_t N>
constexpr std::array<CatalogRow, N> make_language_table(
    const std::array<CatalogRow, N>& english, std::initializer_list<CatalogTranslation> texts,
    TableCoverage coverage) {
    std::array<CatalogRow, N> rows{};
    for (std::size_t i = 0; i < N; ++i)
        rows[i] = CatalogRow{english[i].key, std::nullopt};
    for (const CatalogTranslation& t : texts) {
        bool found = false;
        for (CatalogRow& row : rows) {
            if (row.key != t.key) continue;
            if (row.text) throw std::logic_error("catalog key translated twice");
            row.text = t.text;
            found = true;
        }
        if (!found) throw std::logic_error("translation of a key the English rows lack");
    }
    if (coverage == TableCoverage::Complete)
        for (const CatalogRow& row : rows)
            if (!row.text || row.text->empty())
                throw std::logic_error("catalog key without a translation");
    return rows;
}

// Every English row has a text, and no key appears twice.
template <std::size_t N>
constexpr bool english_rows_are_sound(const std::array<CatalogRow, N>& english) {
    for (std::size_t i = 0; i < N; ++i) {
        if (!english[i].text || english[i].text->empty()) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (english[j].key == english[i].key) return false;
    }
    return true;
}

}  // namespace quarn
