#pragma once

// Drops onto the float basket and the main panel: the dragged data, as the desktop offers it
// in its formats, becomes a DropRecord (ParseDrop), and the work window turns the record into
// an item (TakeDrop). Nothing here needs Qt: the windows hand over the formats as bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin {

enum DropType : int { kDropLink = 0, kDropFile = 1, kDropText = 2 };

// What a drop hands to the work window.
struct DropRecord {
    std::string address;            // link address (links only), UTF-8
    std::string text;               // link title, note text or file path, by type
    int type = kDropText;           // kDropText until parsed
    std::uint64_t sourceWindow = 0; // the foreground window when the drag entered
};

// One format of the dragged data: its MIME type (or X11 target name) and its bytes.
struct DropFormat {
    std::string mime;
    std::string data;
};
using DropData = std::vector<DropFormat>;

// The window a drag is over: it remembers the foreground window when the drag enters, and
// forgets it when the drag leaves or is dropped.
struct DropTarget {
    std::uint64_t foreground = 0;
};

// Larger payloads are refused whole rather than cut: a cut address or path names something
// else, and megabytes of text are no note.
inline constexpr std::size_t kMaxDropBytes = 1u << 20;
inline constexpr std::size_t kMaxDropAddressBytes = 2000;
inline constexpr std::size_t kMaxDropPathBytes = 4096;
inline constexpr std::uintmax_t kMaxDroppedTextFileBytes = 1u << 20;

// Whether a drag that offers these formats is accepted (files, links or text).
bool DropAcceptable(const std::vector<std::string>& mimes);

// Fills `record` from the dragged data: a local file (text/uri-list with a file: URI) gives
// type 1 with its path; a link (text/x-moz-url, _NETSCAPE_URL, or a text/uri-list address)
// type 0 with its address and the title the source gave (else the address); text type 2. The
// target's remembered window goes into the record and is cleared. False, with an empty record
// of type 2, for data that offers none of these, is malformed or too large.
bool ParseDrop(const DropData& data, DropRecord& record, DropTarget& target);

// The title of a dropped file: its name without the last extension.
std::string DroppedFileTitle(const std::string& path);

// The work window's intake of drop records.
class DropController {
public:
    struct Hooks {
        // Store a link or a note and tell the user the outcome (the grab's StoreLink and
        // StoreNote).
        std::function<void(const std::string& title, const std::string& address, const std::string& executable)>
            storeLink;
        std::function<void(const std::string& text, const std::string& title)> storeNote;
        // The program file of the process that owns a window; empty when unknown.
        std::function<std::string(std::uint64_t window)> executableOf;
        // The foreground window now.
        std::function<std::uint64_t()> foreground;
    };

    explicit DropController(Hooks hooks);

    // The drag events of the windows that take drops.
    void DragEntered();
    void DragLeft();
    // A drop: parses it into a record (whatever the parse result) for WM_VK_DROP.
    DropRecord MakeRecord(const DropData& data, bool* parsed = nullptr);

    // WM_VK_DROP: the record becomes a link or a note, or the failure notice. Files are read,
    // never opened with a program.
    void TakeDrop(const DropRecord& record);

private:
    void TakeFile(const std::string& path);

    Hooks m_hooks;
    DropTarget m_target;
};

} // namespace velkin
