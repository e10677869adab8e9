#pragma once

#include "sync/protocol/FrameStream.h"
#include "sync/protocol/PackedRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velkin::sync {

// What a reader made of the bytes at its position.
enum class RecordStatus {
    Ok,
    // The record is whole but breaks a limit (an address or a document too long); its bytes
    // were consumed, so a reader may go on with the next record.
    Refused,
    // The bytes do not hold such a record (wrong marker, lengths beyond the body); nothing
    // after it can be trusted.
    Malformed,
};

inline constexpr size_t kUuidField = 23;
inline constexpr size_t kNotebookNameField = 64;
inline constexpr size_t kMaxNotebookNameBytes = kNotebookNameField - 1;

// Limits the client applies to the records it receives.
inline constexpr uint32_t kMaxUrlLength = 350; // szUrl length field, NUL included
inline constexpr size_t kMaxPwdTipBytes = 175; // szPwdTip is cut to this after reading
inline constexpr uint32_t kMaxDocSize = 87040; // nDocSize

// Body of the login frame: LoginRecord (3, 0, 124) and four strings.
struct LoginRecord {
    static constexpr RecordShape kShape{3, 0, 124};
    uint32_t nLastSyncTime = 0;
    uint32_t nClientDbVersion = 0;
    std::string notebookChoice; // a notebook identifier, or the title of one to create
    std::string szKeyFromServer;
    std::string szNotebookUuid;
    uint8_t loginType = 0; // 0 account and password, 1 QQ account
    uint8_t clientType = 2;
    uint8_t notebookAction = 0; // 0 none, 1 use the chosen notebook, 2 create one titled
    std::string account;
    std::string password;
    std::string system;
    std::string clientVersion;
};
void WriteLoginRecord(FrameStream& stream, const LoginRecord& login);
RecordStatus ReadLoginRecord(FrameStream& stream, LoginRecord& login);

struct NotebookEntry {
    std::string name; // at most 63 bytes
    std::string uuid;
};

// Body of the server's first frame: LoginReply (1, 0, 124) and its notebook entries.
struct LoginReply {
    static constexpr RecordShape kShape{1, 0, 124};
    std::string serverKey;
    std::string notebookUuid;
    uint8_t keyMode = 0; // 1 or 2: the database is bound to this notebook and key
    std::string notebookName;
    uint8_t resultCode = 0;
    uint8_t stage = 0; // 0, 1 end; 2 the client uploads next; 3 a server update comes first
    std::vector<NotebookEntry> notebooks;
};
void WriteLoginReply(FrameStream& stream, const LoginReply& reply);
RecordStatus ReadLoginReply(FrameStream& stream, LoginReply& reply);

// One vk_item row: ItemRecord (1, 1, 36) and nine strings, all in their stored forms.
struct ItemRecord {
    static constexpr RecordShape kShape{1, 1, 36};
    uint32_t nCreateTime = 0;
    uint8_t n8OpenUrlKey = 0;
    uint8_t n8PasteKey = 0;
    std::string szUuid;
    uint8_t n8Browser = 0;
    uint8_t n8State = 0;
    std::string szUrl;
    std::string szTitleSort;
    std::string szUrlSort;
    std::string szTitle;
    std::string szTags;
    std::string szPwdTip;
    std::string szChecksum;
    std::string szWebsiteMd5;
    std::string szUrlMd5;
    bool operator==(const ItemRecord&) const = default;
};
void WriteItemRecord(FrameStream& stream, const ItemRecord& item);
// Refused when the address length exceeds kMaxUrlLength.
RecordStatus ReadItemRecord(FrameStream& stream, ItemRecord& item);
// What the client does to an item it received: the address cut to 350 bytes and the password
// tip to 175.
void CutReceivedItem(ItemRecord& item);

// One vk_doc row: DocRecord (3, 0, 26) and three strings.
struct DocRecord {
    static constexpr RecordShape kShape{3, 0, 26};
    uint32_t nDocSize = 0;
    uint32_t nFirstVisibleChar = 0;
    std::string szUuid;
    std::string szDoc;
    std::string szLogin;
    std::string szPassword;
    bool operator==(const DocRecord&) const = default;
};
void WriteDocRecord(FrameStream& stream, const DocRecord& doc);
// Refused when nDocSize exceeds kMaxDocSize.
RecordStatus ReadDocRecord(FrameStream& stream, DocRecord& doc);

// One vk_tree row: TreeRecord (1, 0, 71), no strings.
struct TreeRecord {
    static constexpr RecordShape kShape{1, 0, 71};
    uint32_t nChildren = 0;
    std::string szUuid;
    std::string szParentUuid;
    std::string szPreviousUuid;
    uint8_t bExpand = 0;
    bool operator==(const TreeRecord&) const = default;
};
void WriteTreeRecord(FrameStream& stream, const TreeRecord& tree);
RecordStatus ReadTreeRecord(FrameStream& stream, TreeRecord& tree);

// One vk_tag row: TagRecord (1, 0, 25) and its title.
struct TagRecord {
    static constexpr RecordShape kShape{1, 0, 25};
    uint32_t nCounts = 0;
    std::string szUuid;
    std::string szTitle;
    bool operator==(const TagRecord&) const = default;
};
void WriteTagRecord(FrameStream& stream, const TagRecord& tag);
RecordStatus ReadTagRecord(FrameStream& stream, TagRecord& tag);

// A deleted record, and every identifier of an acknowledgement: 23 raw bytes, no marker.
void WriteIdentifier(FrameStream& stream, std::string_view uuid);
RecordStatus ReadIdentifier(FrameStream& stream, std::string& uuid);

// True for the store's identifiers: 22 characters of the URL-safe base64 alphabet.
bool IsUuid(std::string_view text);

} // namespace velkin::sync
