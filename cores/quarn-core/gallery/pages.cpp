// The registration list of the gallery's pages, in the order the header shows them.
#include "gallery.hpp"

namespace quarn::gallery {

// Each declaration must keep the signature that pages.add takes; the page is known to this list
// only through it.
void draw_foundations_page(Ui& ui, PageContext& page);
void draw_icons_page(Ui& ui, PageContext& page);
void draw_components_page(Ui& ui, PageContext& page);
void draw_dialog_page(Ui& ui, PageContext& page);
void draw_inputs_page(Ui& ui, PageContext& page);
void draw_menus_page(Ui& ui, PageContext& page);
void draw_table_page(Ui& ui, PageContext& page);
void draw_chrome_page(Ui& ui, PageContext& page);

// The first string is the page's id: the screenshot test passes "foundations", "menus", "table"
// and "chrome" as --page and expects the same id back in the entry map.
void register_pages(PageList& pages) {
    pages.add("foundations", "Foundations", draw_foundations_page);
    pages.add("icons", "Icons", draw_icons_page);
    pages.add("components", "Components", draw_components_page);
    pages.add("dialog", "Dialog", draw_dialog_page);
    pages.add("inputs", "Inputs", draw_inputs_page);
    // The third Down reaches the third File row, examples, and Right opens its submenu; adding a
    // row above it needs one more press here.
    pages.add("menus", "Menus", draw_menus_page,
              {ShotStep::focus("menus.heading.file"), ShotStep::press(Key::ArrowDown),
               ShotStep::press(Key::ArrowDown), ShotStep::press(Key::ArrowDown),
               ShotStep::press(Key::ArrowRight)});
    pages.add("table", "Data table", draw_table_page);
    pages.add("chrome", "Window chrome", draw_chrome_page);
}

}  // namespace quarn::gallery
