// Kinds 50..73: folders, documents, transfer arrows, the floppy, archive and inbox, clipboards,
// paper clip, links, bookmark.
#include "icons/primitives.hpp"

namespace quarn {

namespace {

using P = Vec2;

// Draws the folder, document, transfer, storage and link icons by dispatching on the kind and
// stroking into the frame. Families of icons start from a common base (a sheet, a folder or a
// clipboard) painted by a small helper, and the case then adds its own mark on top. Most outlines
// are passed as tables in icon coordinates; the paper clip alone rounds and maps its points here
// before stroking. Open outlines leave gaps on purpose where another part or an arrow passes
// through. The result is false when the kind is not one of these.
constexpr P folder_outline[] = {{2.8f, 4.2f},  {8, 4.2f},      {9.8f, 6.2f},
                                {17.2f, 6.2f}, {17.2f, 16.2f}, {2.8f, 16.2f}};
// Drawn as an open line because the front panel hides the rest. It begins at the front panel's
// lower left corner, (2.6, 15.8), and stops at y 8.6, just above that panel's top edge at 8.8.
constexpr P folder_open_back[] = {{2.6f, 15.8f}, {2.6f, 4.4f},  {7.6f, 4.4f},
                                  {9.4f, 6.2f},  {15.8f, 6.2f}, {15.8f, 8.6f}};
constexpr P folder_open_front[] = {{2.6f, 15.8f}, {5, 8.8f}, {17.6f, 8.8f}, {15.2f, 15.8f}};

// The document outline and its folded corner, shared by File and its variants.
constexpr P document_outline[] = {
    {4.5f, 2.8f}, {11.8f, 2.8f}, {15.5f, 6.5f}, {15.5f, 17.2f}, {4.5f, 17.2f}};
// The fold sits 0.2 inside the cut corner of the sheet, which runs from (11.8, 2.8) to (15.5,
// 6.5). Change both tables together or the flap drifts away from the cut.
constexpr P document_fold[] = {{11.6f, 3}, {11.6f, 6.7f}, {15.3f, 6.7f}};

constexpr P file_code_left[] = {{8.8f, 9.6f}, {6.8f, 11.8f}, {8.8f, 14}};
constexpr P file_code_right[] = {{11.2f, 9.6f}, {13.2f, 11.8f}, {11.2f, 14}};
constexpr P note_stem[] = {{9.8f, 14}, {9.8f, 9}, {12.5f, 9.9f}};
constexpr P image_hills[] = {
    {6.4f, 14.8f}, {9.4f, 11.6f}, {11.4f, 13.6f}, {12.6f, 12.4f}, {14, 14.8f}};
constexpr P file_check[] = {{7.2f, 11.8f}, {9.2f, 13.8f}, {13, 9.8f}};

constexpr P file_download_head[] = {{6, 9.2f}, {10, 13.2f}, {14, 9.2f}};
constexpr P file_upload_head[] = {{6, 7}, {10, 3}, {14, 7}};
constexpr P tray[] = {{3.2f, 13.2f}, {3.2f, 16.8f}, {16.8f, 16.8f}, {16.8f, 13.2f}};

// The left side is open from y 6.6 to 14.4 so that the arrow can enter; its shaft at y 10.5 is the
// middle of that gap.
constexpr P import_outline[] = {{6.6f, 6.6f},   {6.6f, 2.8f},  {12.6f, 2.8f}, {16.4f, 6.6f},
                                {16.4f, 17.2f}, {6.6f, 17.2f}, {6.6f, 14.4f}};
constexpr P import_fold[] = {{12.5f, 3}, {12.5f, 6.7f}, {16.2f, 6.7f}};
constexpr P import_head[] = {{9.2f, 7.8f}, {12, 10.5f}, {9.2f, 13.2f}};
// The opening is on the right here, from y 7 to 14.4, with the arrow leaving through its middle at
// 10.7.
constexpr P export_outline[] = {{13.4f, 14.4f}, {13.4f, 17.2f}, {3.6f, 17.2f}, {3.6f, 2.8f},
                                {10, 2.8f},     {13.4f, 6.2f},  {13.4f, 7}};
constexpr P export_fold[] = {{9.9f, 3}, {9.9f, 6.3f}, {13.2f, 6.3f}};
constexpr P export_head[] = {{14.8f, 8}, {17.6f, 10.7f}, {14.8f, 13.4f}};

constexpr P floppy_outline[] = {
    {3.2f, 3.2f}, {14, 3.2f}, {16.8f, 6}, {16.8f, 16.8f}, {3.2f, 16.8f}};
constexpr P archive_box[] = {{3.8f, 7.2f}, {3.8f, 16.6f}, {16.2f, 16.6f}, {16.2f, 7.2f}};
constexpr P inbox_outline[] = {{4.8f, 3.6f},   {15.2f, 3.6f}, {17.2f, 11.2f},
                               {17.2f, 16.4f}, {2.8f, 16.4f}, {2.8f, 11.2f}};
// Both ends lie on the side walls at x 2.8 and 17.2, so the tray's lip divides the box without a
// loose end.
constexpr P inbox_notch[] = {{2.8f, 11.4f},  {7, 11.4f},  {8.2f, 13.4f},
                             {11.8f, 13.4f}, {13, 11.4f}, {17.2f, 11.4f}};
// The top edge is missing between x 7.2 and 12.8, exactly the width of the clip, so no line
// crosses the clip.
constexpr P clipboard_board[] = {{7.2f, 4.2f}, {4.4f, 4.2f},  {4.4f, 17},
                                 {15.6f, 17},  {15.6f, 4.2f}, {12.8f, 4.2f}};
constexpr P clipboard_check[] = {{7.2f, 11.2f}, {9.2f, 13.2f}, {13.2f, 9}};
constexpr P bookmark_outline[] = {
    {5.2f, 3.2f}, {14.8f, 3.2f}, {14.8f, 16.8f}, {10, 13.2f}, {5.2f, 16.8f}};

// Marks added by the callers must fit around the fold, which takes the upper right corner down to
// y 6.7. Most of them therefore start at y 9 or lower.
void document(IconFrame& f) {
    stroke_icon_polygon(f, document_outline, 1.3f);
    stroke_icon_polyline_rounded(f, document_fold, 0.8f);
}

void folder(IconFrame& f) {
    stroke_icon_polygon(f, folder_outline, 1.4f);
}

void clipboard(IconFrame& f) {
    stroke_icon_round_rect_centred(f, 7.2f, 2.8f, 12.8f, 5.4f, 1);
    stroke_icon_polyline(f, clipboard_board);
}

}  // namespace

bool paint_file_icons(IconKind kind, IconFrame& f) {
    switch (kind) {
        case IconKind::Folder:
            folder(f);
            return true;
        case IconKind::FolderOpen:
            stroke_icon_polyline_rounded(f, folder_open_back, 1.3f);
            stroke_icon_polygon(f, folder_open_front, 1.2f);
            return true;
        case IconKind::FolderPlus:
            folder(f);
            // The plus is centred at (10, 11.2), halfway between the folder's upper edge at 6.2
            // and its bottom at 16.2.
            paint_icon_capsule(f, 10, 8.8f, 10, 13.6f);
            paint_icon_capsule(f, 7.6f, 11.2f, 12.4f, 11.2f);
            return true;
        case IconKind::File:
            document(f);
            return true;
        case IconKind::FileText:
            document(f);
            paint_icon_capsule(f, 7.2f, 9.4f, 12.8f, 9.4f);
            paint_icon_capsule(f, 7.2f, 12, 12.8f, 12);
            paint_icon_capsule(f, 7.2f, 14.6f, 10.8f, 14.6f);
            return true;
        case IconKind::FilePlus:
            document(f);
            paint_icon_capsule(f, 10, 9.2f, 10, 14.4f);
            paint_icon_capsule(f, 7.4f, 11.8f, 12.6f, 11.8f);
            return true;
        case IconKind::FileCode:
            document(f);
            stroke_icon_polyline(f, file_code_left);
            stroke_icon_polyline(f, file_code_right);
            return true;
        case IconKind::FileAudio:
            document(f);
            stroke_icon_polyline(f, note_stem);
            paint_icon_dot(f, 8.5f, 14.1f, 1.35f);
            return true;
        case IconKind::FileImage:
            document(f);
            paint_icon_dot(f, 8, 9.2f, 1);
            stroke_icon_polyline(f, image_hills);
            return true;
        case IconKind::FileArchive:
            document(f);
            // The zipper teeth alternate between x 7.3 to 8.8 and x 8.2 to 9.7, two units apart in
            // y. They can begin as high as 5.8 because they stay left of the fold. The pull below
            // spans the full 7.3 to 9.7.
            paint_icon_capsule(f, 7.3f, 5.8f, 8.8f, 5.8f);
            paint_icon_capsule(f, 8.2f, 7.8f, 9.7f, 7.8f);
            paint_icon_capsule(f, 7.3f, 9.8f, 8.8f, 9.8f);
            paint_icon_capsule(f, 8.2f, 11.8f, 9.7f, 11.8f);
            stroke_icon_round_rect_centred(f, 7.3f, 13.5f, 9.7f, 15.4f, 0.5f);
            return true;
        case IconKind::FileCheck:
            document(f);
            stroke_icon_polyline(f, file_check);
            return true;
        case IconKind::Download:
            // The tray is shared with Upload and only the arrow differs: here the tip is at y
            // 13.2, level with the tray's upper ends, and there it is at 3.
            paint_icon_capsule(f, 10, 3, 10, 13);
            stroke_icon_polyline(f, file_download_head);
            stroke_icon_polyline(f, tray);
            return true;
        case IconKind::Upload:
            paint_icon_capsule(f, 10, 13.2f, 10, 3.2f);
            stroke_icon_polyline(f, file_upload_head);
            stroke_icon_polyline(f, tray);
            return true;
        case IconKind::Import:
            stroke_icon_polyline_rounded(f, import_outline, 1.3f);
            stroke_icon_polyline_rounded(f, import_fold, 0.8f);
            paint_icon_capsule(f, 2.4f, 10.5f, 12, 10.5f);
            stroke_icon_polyline(f, import_head);
            return true;
        case IconKind::Export:
            stroke_icon_polyline_rounded(f, export_outline, 1.3f);
            stroke_icon_polyline_rounded(f, export_fold, 0.8f);
            paint_icon_capsule(f, 8, 10.7f, 17.6f, 10.7f);
            stroke_icon_polyline(f, export_head);
            return true;
        case IconKind::Save:
            stroke_icon_polygon(f, floppy_outline, 0.45f);
            // The shutter shares the disk's top edge at y 3.2, and the label below shares its
            // bottom edge at 16.8.
            stroke_icon_round_rect_centred(f, 6.2f, 3.2f, 12.8f, 7.8f, 0.5f);
            stroke_icon_round_rect_centred(f, 5.8f, 11.8f, 14.2f, 16.8f, 0.5f);
            return true;
        case IconKind::Archive:
            stroke_icon_round_rect(f, 2.6f, 3.6f, 17.4f, 7.2f, 1.2f);
            // The box has no top line of its own: its open ends meet the lid's lower edge at y
            // 7.2, inset by 1.2 on either side.
            stroke_icon_polyline(f, archive_box);
            paint_icon_capsule(f, 8, 10.6f, 12, 10.6f);
            return true;
        case IconKind::Inbox:
            stroke_icon_polygon(f, inbox_outline, 0.45f);
            stroke_icon_polyline(f, inbox_notch);
            return true;
        case IconKind::Clipboard:
            clipboard(f);
            return true;
        case IconKind::ClipboardCheck:
            clipboard(f);
            stroke_icon_polyline(f, clipboard_check);
            return true;
        // The braces are required: without them the later case labels would jump past the
        // initialisation of `pts`, which C++ rejects.
        case IconKind::Paperclip: {
            // Rounding comes before mapping, so the 0.2 is measured in icon units like the source
            // points. Doing it afterwards would apply 0.2 in the frame's mapped coordinates.
            std::vector<Vec2> pts = round_polyline_corners(paperclip_points(), 0.2f, false);
            // Iterates by reference so that the points are mapped in place; a copy would leave
            // `pts` in icon coordinates for the stroke below.
            for (Vec2& p : pts)
                p = f.map(p);
            stroke_icon_points(f, std::move(pts));
            return true;
        }
        case IconKind::Link:
            // This arc opens to the right, from (6.6, 13.4) round the left to (6.6, 6.6), and the
            // two bars extend its ends to x 9.2. The mirrored half starts at 10.8, and the last
            // bar bridges the gap of 1.6.
            stroke_icon_arc(f, {6.6f, 10}, 3.4f, icon_pi / 2, 3 * icon_pi / 2, 10);
            paint_icon_capsule(f, 6.6f, 6.6f, 9.2f, 6.6f);
            paint_icon_capsule(f, 6.6f, 13.4f, 9.2f, 13.4f);
            stroke_icon_arc(f, {13.4f, 10}, 3.4f, -icon_pi / 2, icon_pi / 2, 10);
            paint_icon_capsule(f, 10.8f, 6.6f, 13.4f, 6.6f);
            paint_icon_capsule(f, 10.8f, 13.4f, 13.4f, 13.4f);
            paint_icon_capsule(f, 7.4f, 10, 12.6f, 10);
            return true;
        case IconKind::Unlink:
            // Same construction as Link with radius 3.2, hence the bars at y 6.8 and 13.2. The
            // halves stop at x 7.6 and 12.4, and a diagonal slash replaces the bridging bar.
            stroke_icon_arc(f, {6, 10}, 3.2f, icon_pi / 2, 3 * icon_pi / 2, 10);
            paint_icon_capsule(f, 6, 6.8f, 7.6f, 6.8f);
            paint_icon_capsule(f, 6, 13.2f, 7.6f, 13.2f);
            stroke_icon_arc(f, {14, 10}, 3.2f, -icon_pi / 2, icon_pi / 2, 10);
            paint_icon_capsule(f, 12.4f, 6.8f, 14, 6.8f);
            paint_icon_capsule(f, 12.4f, 13.2f, 14, 13.2f);
            paint_icon_capsule(f, 4.2f, 4.2f, 15.8f, 15.8f);
            return true;
        case IconKind::Bookmark:
            stroke_icon_polygon(f, bookmark_outline, 1);
            return true;
        default:
            return false;
    }
}

}  // namespace quarn
