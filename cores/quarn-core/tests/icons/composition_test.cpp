// Every kind's drawing against the composition listed for it: how many capsules, open paths
// (each with its two round caps), closed outlines, filled polygons, rings, dots and rounded
// rectangles of each stroke placement it adds; and that it stays inside its square.
#include <gtest/gtest.h>

#include <array>

#include "recorded_icon.hpp"

namespace quarn {
namespace {

using test::paint_recorded;
using test::sort_parts;

// Paints icons into a recorder and checks the shapes that come out: their number by sort of part,
// their extent, and the stroke widths of some kinds; the names are checked last. A row holds the
// expected counts for one kind, and its position must equal the kind's enum value, so a new kind
// needs its row at the same place. Rows are filled by position, so a number in the wrong column
// still compiles and shows up only as a failed count. sort_parts does the grouping, with the round
// caps of open paths counted apart from the dots.
struct Composition {
    IconKind kind;
    int capsules, open_paths, outlines, rings, dots, rects, centred_rects, filled_rects,
        filled_polygons;
};

// clang-format off
constexpr Composition compositions[] = {
    {IconKind::Home, 0, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Search, 1, 0, 0, 1, 0, 0, 0, 0, 0},
    {IconKind::ChevronLeft, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::ChevronRight, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::ChevronUp, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::ChevronDown, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::ChevronsLeft, 0, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::ChevronsRight, 0, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::ChevronsUpDown, 0, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::ArrowLeft, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::ArrowRight, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::ArrowUp, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::ArrowDown, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::ArrowUpRight, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::ArrowDownLeft, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::CornerDownRight, 0, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::CornerUpLeft, 0, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::ExternalLink, 1, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::MoreHorizontal, 0, 0, 0, 0, 3, 0, 0, 0, 0},
    {IconKind::MoreVertical, 0, 0, 0, 0, 3, 0, 0, 0, 0},
    {IconKind::Move, 2, 4, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::GripVertical, 0, 0, 0, 0, 6, 0, 0, 0, 0},
    {IconKind::GripHorizontal, 0, 0, 0, 0, 6, 0, 0, 0, 0},
    {IconKind::Maximize, 2, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Minimize, 2, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Fullscreen, 0, 4, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Restore, 0, 1, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::LogIn, 1, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::LogOut, 1, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Compass, 0, 0, 1, 1, 0, 0, 0, 0, 0},
    {IconKind::LayoutGrid, 0, 0, 0, 0, 0, 4, 0, 0, 0},
    {IconKind::PanelLeft, 3, 0, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::PanelRight, 3, 0, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::PanelTop, 1, 0, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::PanelBottom, 1, 0, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::PanelResizeHorizontal, 1, 2, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::PanelResizeVertical, 1, 2, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::Columns, 2, 0, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::Rows, 2, 0, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::List, 3, 0, 0, 0, 3, 0, 0, 0, 0},
    {IconKind::ListTree, 4, 1, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Kanban, 3, 0, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::Table, 3, 0, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::Layers, 0, 2, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::ZoomIn, 3, 0, 0, 1, 0, 0, 0, 0, 0},
    {IconKind::ZoomOut, 2, 0, 0, 1, 0, 0, 0, 0, 0},
    {IconKind::Crosshair, 4, 0, 0, 1, 0, 0, 0, 0, 0},
    {IconKind::Pin, 1, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::PinOff, 2, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::AppWindow, 1, 0, 0, 0, 3, 1, 0, 0, 0},
    {IconKind::Folder, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::FolderOpen, 0, 1, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::FolderPlus, 2, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::File, 0, 1, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::FileText, 3, 1, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::FilePlus, 2, 1, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::FileCode, 0, 3, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::FileAudio, 0, 2, 1, 0, 1, 0, 0, 0, 0},
    {IconKind::FileImage, 0, 2, 1, 0, 1, 0, 0, 0, 0},
    {IconKind::FileArchive, 4, 1, 1, 0, 0, 0, 1, 0, 0},
    {IconKind::FileCheck, 0, 2, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::Download, 1, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Upload, 1, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Import, 1, 3, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Export, 1, 3, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Save, 0, 0, 1, 0, 0, 0, 2, 0, 0},
    {IconKind::Archive, 1, 1, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::Inbox, 0, 1, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::Clipboard, 0, 1, 0, 0, 0, 0, 1, 0, 0},
    {IconKind::ClipboardCheck, 0, 2, 0, 0, 0, 0, 1, 0, 0},
    {IconKind::Paperclip, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Link, 5, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Unlink, 5, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Bookmark, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::Plus, 2, 0, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Minus, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Close, 2, 0, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Undo, 2, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Redo, 2, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Copy, 0, 1, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::CopyPlus, 2, 1, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::Trash, 3, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Pencil, 1, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::Scissors, 2, 0, 0, 2, 0, 0, 0, 0, 0},
    {IconKind::Eraser, 2, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::Wand, 8, 0, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Dice, 0, 0, 0, 0, 5, 1, 0, 0, 0},
    {IconKind::Split, 3, 0, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::Merge, 1, 2, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::ColumnPlus, 3, 0, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::ColumnMinus, 2, 0, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::Filter, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::ArrowUpDown, 2, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Refresh, 0, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::AlignLeft, 4, 0, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::AlignCenter, 4, 0, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::AlignRight, 4, 0, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Text, 2, 1, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Palette, 0, 0, 1, 0, 4, 0, 0, 0, 0},
    {IconKind::Droplet, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::SlidersVertical, 6, 0, 0, 0, 0, 0, 3, 0, 0},
    {IconKind::SlidersHorizontal, 6, 0, 0, 0, 0, 0, 3, 0, 0},
    {IconKind::AudioWaveform, 5, 0, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::AudioLevels, 5, 0, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Play, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {IconKind::Pause, 0, 0, 0, 0, 0, 0, 0, 2, 0},
    {IconKind::Stop, 0, 0, 0, 0, 0, 0, 0, 1, 0},
    {IconKind::Record, 0, 0, 0, 1, 1, 0, 0, 0, 0},
    {IconKind::SkipBack, 1, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::SkipForward, 1, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::Rewind, 0, 0, 2, 0, 0, 0, 0, 0, 0},
    {IconKind::FastForward, 0, 0, 2, 0, 0, 0, 0, 0, 0},
    {IconKind::Repeat, 0, 4, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::RepeatOne, 0, 5, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Shuffle, 0, 5, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Music, 1, 1, 0, 0, 2, 0, 0, 0, 0},
    {IconKind::VolumeHigh, 0, 2, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::VolumeLow, 0, 1, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::VolumeMute, 2, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::Mic, 2, 1, 0, 0, 0, 0, 1, 0, 0},
    {IconKind::MicOff, 4, 3, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Headphones, 2, 1, 0, 0, 0, 0, 2, 0, 0},
    {IconKind::Speaker, 0, 0, 0, 1, 2, 1, 0, 0, 0},
    {IconKind::Piano, 3, 0, 0, 0, 0, 1, 0, 3, 0},
    {IconKind::Metronome, 2, 0, 1, 0, 1, 0, 0, 0, 0},
    {IconKind::LoopPlus, 2, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::TuningFork, 3, 1, 0, 0, 1, 0, 0, 0, 0},
    {IconKind::MidiPort, 0, 0, 0, 1, 5, 0, 1, 0, 0},
    {IconKind::Jack, 3, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::Video, 0, 0, 1, 0, 0, 1, 0, 0, 0},
    {IconKind::Camera, 0, 0, 1, 1, 0, 0, 0, 0, 0},
    {IconKind::Check, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Info, 1, 0, 0, 1, 1, 0, 0, 0, 0},
    {IconKind::Warning, 1, 0, 1, 0, 1, 0, 0, 0, 0},
    {IconKind::AlertCircle, 1, 0, 0, 1, 1, 0, 0, 0, 0},
    {IconKind::Eye, 0, 0, 1, 1, 0, 0, 0, 0, 0},
    {IconKind::EyeOff, 1, 5, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Lock, 2, 1, 0, 0, 1, 1, 0, 0, 0},
    {IconKind::Unlock, 1, 1, 0, 0, 1, 1, 0, 0, 0},
    {IconKind::CheckCircle, 0, 1, 0, 1, 0, 0, 0, 0, 0},
    {IconKind::XCircle, 2, 0, 0, 1, 0, 0, 0, 0, 0},
    {IconKind::HelpCircle, 0, 1, 0, 1, 1, 0, 0, 0, 0},
    {IconKind::MinusCircle, 1, 0, 0, 1, 0, 0, 0, 0, 0},
    {IconKind::PlusCircle, 2, 0, 0, 1, 0, 0, 0, 0, 0},
    {IconKind::Ban, 1, 0, 0, 1, 0, 0, 0, 0, 0},
    {IconKind::Shield, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::ShieldCheck, 0, 1, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::ShieldAlert, 1, 0, 1, 0, 1, 0, 0, 0, 0},
    {IconKind::Key, 3, 0, 0, 1, 0, 0, 0, 0, 0},
    {IconKind::Fingerprint, 2, 3, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::BadgeCheck, 0, 1, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::Loader, 8, 0, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Hourglass, 2, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Command, 8, 4, 0, 0, 0, 0, 1, 0, 0},
    {IconKind::Terminal, 1, 1, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::Code, 1, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Braces, 0, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Brackets, 0, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Bug, 10, 1, 0, 0, 0, 0, 1, 0, 0},
    {IconKind::Cpu, 8, 0, 0, 0, 0, 1, 1, 0, 0},
    {IconKind::MemoryStick, 4, 0, 0, 0, 0, 1, 2, 0, 0},
    {IconKind::HardDrive, 0, 1, 0, 0, 2, 1, 0, 0, 0},
    {IconKind::Database, 2, 2, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::Server, 2, 0, 0, 0, 2, 2, 0, 0, 0},
    {IconKind::Usb, 1, 2, 0, 1, 1, 0, 0, 1, 1},
    {IconKind::Plug, 6, 1, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Cable, 3, 2, 0, 0, 0, 0, 2, 0, 0},
    {IconKind::Wifi, 0, 3, 0, 0, 1, 0, 0, 0, 0},
    {IconKind::WifiOff, 1, 3, 0, 0, 1, 0, 0, 0, 0},
    {IconKind::Broadcast, 0, 4, 0, 0, 1, 0, 0, 0, 0},
    {IconKind::Network, 1, 1, 0, 0, 0, 0, 3, 0, 0},
    {IconKind::Branch, 1, 1, 0, 3, 0, 0, 0, 0, 0},
    {IconKind::Commit, 2, 0, 0, 1, 0, 0, 0, 0, 0},
    {IconKind::BranchMerge, 1, 1, 0, 3, 0, 0, 0, 0, 0},
    {IconKind::Binary, 2, 2, 0, 0, 0, 0, 2, 0, 0},
    {IconKind::QrCode, 0, 1, 0, 0, 4, 0, 3, 0, 0},
    {IconKind::Webhook, 0, 3, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Activity, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::TrendingUp, 0, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::TrendingDown, 0, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::BarChart, 3, 1, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::LineChart, 0, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::PieChart, 0, 0, 2, 0, 0, 0, 0, 0, 0},
    {IconKind::Gauge, 4, 1, 0, 0, 1, 0, 0, 0, 0},
    {IconKind::Percent, 1, 0, 0, 2, 0, 0, 0, 0, 0},
    {IconKind::Dollar, 4, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Coins, 4, 5, 2, 0, 0, 0, 0, 0, 0},
    {IconKind::CreditCard, 3, 0, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::Receipt, 3, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::Wallet, 0, 1, 0, 0, 1, 1, 1, 0, 0},
    {IconKind::Calculator, 0, 0, 0, 0, 6, 1, 1, 0, 0},
    {IconKind::Scale, 3, 2, 2, 0, 0, 0, 0, 0, 0},
    {IconKind::Briefcase, 1, 1, 0, 0, 1, 1, 0, 0, 0},
    {IconKind::Package, 2, 1, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::ShoppingBag, 0, 1, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::Settings, 0, 0, 1, 1, 0, 0, 0, 0, 0},
    {IconKind::Globe, 1, 0, 1, 1, 0, 0, 0, 0, 0},
    {IconKind::Clock, 0, 1, 0, 1, 0, 0, 0, 0, 0},
    {IconKind::Timer, 4, 0, 0, 1, 0, 0, 0, 0, 0},
    {IconKind::Calendar, 3, 0, 0, 0, 5, 1, 0, 0, 0},
    {IconKind::Sun, 8, 0, 0, 1, 0, 0, 0, 0, 0},
    {IconKind::Moon, 0, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Monitor, 2, 0, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::Laptop, 0, 0, 1, 0, 0, 1, 0, 0, 0},
    {IconKind::Smartphone, 0, 0, 0, 0, 1, 1, 0, 0, 0},
    {IconKind::Keyboard, 1, 0, 0, 0, 8, 1, 0, 0, 0},
    {IconKind::Printer, 0, 2, 0, 0, 1, 0, 1, 0, 0},
    {IconKind::Cloud, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::CloudUpload, 1, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::CloudDownload, 1, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Zap, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::Power, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Battery, 1, 0, 0, 0, 0, 1, 0, 1, 0},
    {IconKind::Bell, 0, 3, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::BellOff, 2, 3, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Tag, 0, 0, 1, 0, 1, 0, 0, 0, 0},
    {IconKind::Hash, 4, 0, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Sparkles, 2, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::Star, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::Heart, 0, 4, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::User, 0, 1, 0, 1, 0, 0, 0, 0, 0},
    {IconKind::Users, 0, 3, 0, 1, 0, 0, 0, 0, 0},
    {IconKind::UserPlus, 2, 1, 0, 1, 0, 0, 0, 0, 0},
    {IconKind::Mail, 0, 1, 0, 0, 0, 1, 0, 0, 0},
    {IconKind::Send, 1, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::Message, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    {IconKind::Flag, 2, 2, 0, 0, 0, 0, 0, 0, 0},
    {IconKind::Award, 0, 1, 0, 1, 0, 0, 0, 0, 0},
    {IconKind::Flame, 0, 0, 2, 0, 0, 0, 0, 0, 0},
    {IconKind::Lightbulb, 2, 0, 1, 0, 0, 0, 0, 0, 0},
};
// clang-format on

TEST(IconComposition, EveryKindAddsTheListedParts) {
    // Stops the build when a kind is added or removed without its row, so the loop below can index
    // the table by kind without running past its end. It checks only the length; the order is
    // checked row by row.
    static_assert(std::size(compositions) == icon_kind_count);
    // The square is 40 wide and the drawings use a grid of 20 units, which makes one unit 40 / 20
    // = 2.
    const Rect r({10, 20}, {50, 60});  // unit 2
    for (int i = 0; i < icon_kind_count; ++i) {
        const Composition& c = compositions[i];
        // An assertion that ends the test, because one row out of place shifts those after it and
        // their counts would be compared with the wrong kinds. Home has to be row 0, Search row 1,
        // and so on.
        ASSERT_EQ(static_cast<int>(c.kind), i);
        // The shapes are sorted into one group per sort of part. The groups are compared
        // separately, so a dot drawn in place of a ring fails twice, although the total number of
        // shapes is unchanged.
        const auto parts = sort_parts(paint_recorded(c.kind, r));
        SCOPED_TRACE(std::to_string(i) + " " + std::string(icon_kind_name(c.kind)));
        EXPECT_EQ(static_cast<int>(parts.capsules.size()), c.capsules);
        EXPECT_EQ(static_cast<int>(parts.open_paths.size()), c.open_paths);
        // An open path is finished by a round cap at each end, so the table needs no column for
        // them: Move has 4 open paths and must give 8 caps, and Search has none and must give 0.
        EXPECT_EQ(parts.caps, 2 * c.open_paths);
        // Reports an open path left without its caps as such, where the total above would only
        // show a number that is too small.
        EXPECT_EQ(parts.capless_paths, 0);
        EXPECT_EQ(static_cast<int>(parts.closed_paths.size()), c.outlines);
        EXPECT_EQ(static_cast<int>(parts.rings.size()), c.rings);
        EXPECT_EQ(static_cast<int>(parts.dots.size()), c.dots);
        EXPECT_EQ(static_cast<int>(parts.rects.size()), c.rects);
        EXPECT_EQ(static_cast<int>(parts.centred_rects.size()), c.centred_rects);
        EXPECT_EQ(static_cast<int>(parts.filled_rects.size()), c.filled_rects);
        EXPECT_EQ(static_cast<int>(parts.filled_polygons.size()), c.filled_polygons);
        // A shape that fits no group would otherwise go unnoticed, since it adds to none of the
        // counts above. With this at 0 the groups account for the whole drawing. Counting one
        // shape per part, Coins reaches the limit below with 4 capsules, 5 open paths, their 10
        // caps and 2 outlines, 21 together; Command gets there with 8 + 4 + 8 + 1.
        EXPECT_EQ(parts.unknown, 0);
        // At most 21 shapes, caps included.
        EXPECT_LE(paint_recorded(c.kind, r).size(), 21u);
    }
}

// Looks at the raw shapes and not at the sorted parts, so caps are held to the same bound as the
// strokes they finish. The square lies away from the origin, so a drawing that left out the offset
// would fall outside.
TEST(IconComposition, EveryKindStaysInsideItsSquareGrownByOneStroke) {
    const Rect r({10, 20}, {50, 60});  // unit 2, stroke 2.84
    // The regular stroke is 1.42 units, here 1.42 × 2 = 2.84, and the extra 0.001 absorbs float
    // rounding. The allowed area runs from 7.159 to 52.841 across and from 17.159 to 62.841 down.
    const Rect bound = r.expand(2.84f + 1e-3f);
    for (int i = 0; i < icon_kind_count; ++i) {
        const auto kind = static_cast<IconKind>(i);
        SCOPED_TRACE(std::to_string(i) + " " + std::string(icon_kind_name(kind)));
        for (const auto& e : paint_recorded(kind, r)) {
            if (const auto* p = std::get_if<PathShape>(&e.shape)) {
                // The points of a path are tested as they are, without adding half the stroke
                // width; the margin of the bound applies to the points themselves.
                for (Vec2 v : p->points)
                    EXPECT_TRUE(bound.contains(v)) << v.x << ", " << v.y;
            } else if (const auto* c = std::get_if<CircleShape>(&e.shape)) {
                // Two opposite corners of the box around the circle are enough: when an upright
                // rectangle contains both, it contains the box and so the circle. The radius is
                // taken without any stroke width.
                EXPECT_TRUE(bound.contains(c->center - Vec2::splat(c->radius)));
                EXPECT_TRUE(bound.contains(c->center + Vec2::splat(c->radius)));
            } else if (const auto* rs = std::get_if<RectShape>(&e.shape)) {
                // A stroke centred on the edge reaches outwards by half its width, for example
                // 2.84 / 2 = 1.42, and that is added to the rectangle on each side. For the other
                // placements the rectangle's own corners are tested.
                const float out = rs->stroke_kind == StrokeKind::Middle ? rs->stroke.width / 2 : 0;
                EXPECT_TRUE(bound.contains(rs->rect.min - Vec2::splat(out)));
                EXPECT_TRUE(bound.contains(rs->rect.max + Vec2::splat(out)));
            }
        }
    }
}

// The kinds the product's menus and the components show beside 13.5 to 16 pt labels.
TEST(IconComposition, ProductIconsStayInsideSmallSquares) {
    // A chosen subset, tested at small label sizes; the test above goes through the full set, but
    // at one large size only.
    const IconKind kinds[] = {
        IconKind::Search,    IconKind::PanelLeft,     IconKind::ListTree, IconKind::FileCheck,
        IconKind::Copy,      IconKind::AudioWaveform, IconKind::Info,     IconKind::AlertCircle,
        IconKind::Activity,  IconKind::Settings,      IconKind::Keyboard, IconKind::Close,
        IconKind::ChevronUp, IconKind::ChevronDown,   IconKind::Check,    IconKind::ArrowUpDown,
        IconKind::Eye,       IconKind::EyeOff,
    };
    for (float side : {13.5f, 14.0f, 16.0f}) {
        // The corner lies at fractions of a point and 13.5 is not a whole side either, so the
        // drawings are tried at coordinates that do not fall on whole numbers.
        const Rect r = Rect::from_min_size({3.25f, 7.5f}, {side, side});
        // The margin shrinks with the icon: one unit is side / 20, so the regular stroke is about
        // 0.96 at 13.5, 0.99 at 14 and 1.14 at 16. A stroke or offset that kept its large-size
        // value would have less room here.
        const Rect bound = r.expand(1.42f * side / 20 + 1e-3f);
        for (IconKind k : kinds)
            for (const auto& e : paint_recorded(k, r))
                if (const auto* p = std::get_if<PathShape>(&e.shape)) {
                    for (Vec2 v : p->points)
                        EXPECT_TRUE(bound.contains(v)) << icon_kind_name(k) << " at " << side;
                } else if (const auto* c = std::get_if<CircleShape>(&e.shape)) {
                    // Both corners of the circle's box are joined in one expectation, so a failure
                    // names the kind and the size but not the side that sticks out.
                    EXPECT_TRUE(bound.contains(c->center + Vec2::splat(c->radius)) &&
                                bound.contains(c->center - Vec2::splat(c->radius)))
                        << icon_kind_name(k) << " at " << side;
                } else if (const auto* rs = std::get_if<RectShape>(&e.shape)) {
                    // Tests the rectangle's own corners whatever its stroke placement; no half
                    // stroke is added here, unlike in the test at the large size.
                    EXPECT_TRUE(bound.contains(rs->rect.min) && bound.contains(rs->rect.max))
                        << icon_kind_name(k) << " at " << side;
                }
    }
}

// The composition table counts capsules whatever their width, so a bar drawn too thin would pass
// there. This test adds the width for kinds that differ from the regular 1.42.
TEST(IconComposition, HeavierStrokesWhereTheDrawingAsksForThem) {
    struct Weight {
        IconKind kind;
        float width;
        int count;  // capsules of that width
    };
    // Plus is the control row: its two capsules have the regular width, which shows that the
    // measuring also works without a heavier stroke.
    const Weight weights[] = {
        {IconKind::Kanban, 1.95f, 3},     {IconKind::SkipBack, 1.6f, 1},
        {IconKind::SkipForward, 1.6f, 1}, {IconKind::AudioLevels, 1.75f, 5},
        {IconKind::Jack, 1.8f, 1},        {IconKind::BarChart, 1.95f, 3},
        {IconKind::Battery, 1.6f, 1},     {IconKind::Plus, 1.42f, 2},
    };
    for (const Weight& w : weights) {
        int n = 0;
        // In a 20 by 20 square one unit is 1, so the listed widths can be compared directly,
        // without scaling. The helper gives half a width: a Kanban bar of 1.95 must measure 0.975
        // within 0.001. The comparison yields a bool, so each match adds 1 to the count.
        for (const auto& c : sort_parts(paint_recorded(w.kind, Rect({0, 0}, {20, 20}))).capsules)
            n += test::near(test::capsule_half_width(c), w.width / 2, 1e-3f);
        // Counts only the capsules of the listed width, not the whole drawing: Jack has 3 capsules
        // in the table above, and exactly 1 of them must be 1.8 wide.
        EXPECT_EQ(n, w.count) << icon_kind_name(w.kind);
    }
}

// The names must be spelled like the enumerators; four are compared in full, and the loop only
// makes sure that no kind is left without a name.
TEST(IconComposition, NamesFollowTheKinds) {
    EXPECT_EQ(icon_kind_name(IconKind::Home), "Home");
    EXPECT_EQ(icon_kind_name(IconKind::PanelResizeHorizontal), "PanelResizeHorizontal");
    EXPECT_EQ(icon_kind_name(IconKind::ArrowUpDown), "ArrowUpDown");
    EXPECT_EQ(icon_kind_name(IconKind::Lightbulb), "Lightbulb");
    // A value beyond the last kind gives an empty name. The loop below demands a name for each
    // value under icon_kind_count, so both hold only while that count is at most 230; should the
    // set grow past it, this number has to move up too.
    EXPECT_EQ(icon_kind_name(static_cast<IconKind>(230)), "");
    for (int i = 0; i < icon_kind_count; ++i)
        EXPECT_FALSE(icon_kind_name(static_cast<IconKind>(i)).empty()) << i;
}

}  // namespace
}  // namespace quarn
