/*
 * Turns the login exchange and the sync records into wire bytes and back. A writer fills a
 * PackedRecord at fixed offsets, string lengths included, writes it, and then appends any strings;
 * the matching reader takes the fixed part first, because only that tells it how long each string
 * is. Offsets and string order are therefore a contract between the two functions of a pair and
 * must change together. Where a record has a marker, it is checked before any field is stored, but
 * a later failure leaves the target partly filled.
 */
#include "sync/protocol/Records.h"

#include "base/Utf8.h"

#include <algorithm>

namespace velkin::sync {
namespace {

// Reads the strings whose 8-bit lengths sit in the record at `offsets`, into `targets`.
template <size_t N>
bool ReadShortStrings(FrameStream& stream, const PackedRecord& record, const size_t (&offsets)[N],
                      std::string* const (&targets)[N]) {
    // The strings lie on the wire in the order of `offsets`, so each read starts where the last
    // one ended. A failure returns at once: earlier targets are already replaced, the rest keep
    // their old text.
    for (size_t i = 0; i < N; ++i) {
        auto text = ReadShortString(stream, record.U8(offsets[i]));
        if (!text)
            return false;
        *targets[i] = std::move(*text);
    }
    return true;
}

// A short stream makes ReadRecord return 0, and the && then keeps the marker test off a record
// that was not filled. The offset is a parameter because the marker is not always the last byte:
// the login record has 136 bytes with its marker at 127, the item record 42 with its marker at 41.
bool ReadMarked(FrameStream& stream, PackedRecord& record, size_t markerOffset) {
    return ReadRecord(stream, record) != 0 && record.U8(markerOffset) == kRecordMarker;
}

} // namespace

// Twenty-two characters and a NUL fill the 23 bytes of kUuidField exactly, so an identifier that
// passes here goes through SetText and Text uncut.
bool IsUuid(std::string_view text) {
    return text.size() == 22 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
           });
}

void WriteLoginRecord(FrameStream& stream, const LoginRecord& login) {
    PackedRecord r(LoginRecord::kShape);
    r.SetU32(4, login.nLastSyncTime);
    r.SetU32(8, login.nClientDbVersion);
    r.SetText(12, 64, login.notebookChoice);
    r.SetText(76, kUuidField, login.szKeyFromServer);
    r.SetText(99, kUuidField, login.szNotebookUuid);
    r.SetU8(122, ShortStringLength(login.account));
    r.SetU8(123, ShortStringLength(login.password));
    r.SetU8(124, login.loginType);
    r.SetU8(125, login.clientType);
    r.SetU8(126, login.notebookAction);
    r.SetU8(127, kRecordMarker);
    r.SetU8(128, ShortStringLength(login.system));
    r.SetU8(129, ShortStringLength(login.clientVersion));
    WriteRecord(stream, r);
    for (const std::string* s : {&login.account, &login.password, &login.system, &login.clientVersion})
        WriteString(stream, *s);
}

RecordStatus ReadLoginRecord(FrameStream& stream, LoginRecord& login) {
    PackedRecord r(LoginRecord::kShape);
    if (!ReadMarked(stream, r, 127))
        return RecordStatus::Malformed;
    login.nLastSyncTime = r.U32(4);
    login.nClientDbVersion = r.U32(8);
    login.notebookChoice = r.Text(12, 64);
    login.szKeyFromServer = r.Text(76, kUuidField);
    login.szNotebookUuid = r.Text(99, kUuidField);
    login.loginType = r.U8(124);
    login.clientType = r.U8(125);
    login.notebookAction = r.U8(126);
    if (!ReadShortStrings(stream, r, {122, 123, 128, 129},
                          {&login.account, &login.password, &login.system, &login.clientVersion}))
        return RecordStatus::Malformed;
    return RecordStatus::Ok;
}

void WriteLoginReply(FrameStream& stream, const LoginReply& reply) {
    PackedRecord r(LoginReply::kShape);
    r.SetU32(0, static_cast<uint32_t>(reply.notebooks.size()));
    r.SetText(4, kUuidField, reply.serverKey);
    r.SetText(27, kUuidField, reply.notebookUuid);
    r.SetU8(50, reply.keyMode);
    r.SetText(52, kNotebookNameField, reply.notebookName);
    r.SetU8(116, reply.resultCode);
    r.SetU8(117, reply.stage);
    r.SetU8(127, kRecordMarker);
    WriteRecord(stream, r);
    for (const NotebookEntry& e : reply.notebooks) {
        // The name is cut once, and the same view gives both the length byte and the bytes sent,
        // so the two agree. At most 63 bytes remain, which fit the 8-bit length.
        const std::string_view name = utf8::CutAtCharBoundary(UpToNul(e.name), kMaxNotebookNameBytes);
        PackedRecord entry(RecordShape{0, 0, 25});
        entry.SetText(0, kUuidField, e.uuid);
        entry.SetU8(23, static_cast<uint8_t>(name.size()));
        WriteRecord(stream, entry);
        // Unlike WriteString, this sends no NUL: a name of 5 bytes has 5 in its length byte and
        // takes 5 bytes.
        stream.PutBytes(name);
    }
}

RecordStatus ReadLoginReply(FrameStream& stream, LoginReply& reply) {
    PackedRecord r(LoginReply::kShape);
    if (!ReadMarked(stream, r, 127))
        return RecordStatus::Malformed;
    const uint32_t count = r.U32(0);
    reply.serverKey = r.Text(4, kUuidField);
    reply.notebookUuid = r.Text(27, kUuidField);
    reply.keyMode = r.U8(50);
    reply.notebookName = r.Text(52, kNotebookNameField);
    reply.resultCode = r.U8(116);
    reply.stage = r.U8(117);
    reply.notebooks.clear();
    // Every entry takes at least 25 bytes, so a count the body cannot hold is refused before
    // anything is allocated for it.
    if (count > stream.Remaining() / 25)
        return RecordStatus::Malformed;
    // With 100 bytes left, a count of 4 passes and 5 is refused. That bound leaves out the names,
    // so each read in the loop is still checked.
    reply.notebooks.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        PackedRecord entry(RecordShape{0, 0, 25});
        if (!ReadRecord(stream, entry))
            return RecordStatus::Malformed;
        // The whole stated length is taken, up to 255 bytes, even though the name is cut to 63
        // below; otherwise the next entry would start inside this name.
        const auto name = stream.GetBytes(entry.U8(23));
        if (!name)
            return RecordStatus::Malformed;
        reply.notebooks.push_back(
            {std::string(utf8::CutAtCharBoundary(UpToNul(*name), kMaxNotebookNameBytes)), entry.Text(0, kUuidField)});
    }
    return RecordStatus::Ok;
}

void WriteItemRecord(FrameStream& stream, const ItemRecord& item) {
    // The length field has 16 bits and counts the NUL, so 0xFFFE bytes of text give 0xFFFF, the
    // largest value it holds. Without the cut the cast below would wrap: 65536 bytes of text and a
    // NUL would be announced as length 1.
    const std::string_view url = utf8::CutAtCharBoundary(UpToNul(item.szUrl), 0xFFFE);
    PackedRecord r(ItemRecord::kShape);
    r.SetU32(0, item.nCreateTime);
    r.SetU16(4, static_cast<uint16_t>(StringLength(url)));
    r.SetU8(6, item.n8OpenUrlKey);
    r.SetU8(7, item.n8PasteKey);
    r.SetText(8, kUuidField, item.szUuid);
    r.SetU8(31, item.n8Browser);
    r.SetU8(32, ShortStringLength(item.szTitleSort));
    r.SetU8(33, ShortStringLength(item.szUrlSort));
    r.SetU8(34, ShortStringLength(item.szTitle));
    r.SetU8(35, ShortStringLength(item.szTags));
    r.SetU8(36, ShortStringLength(item.szPwdTip));
    r.SetU8(37, ShortStringLength(item.szChecksum));
    r.SetU8(38, ShortStringLength(item.szWebsiteMd5));
    r.SetU8(39, ShortStringLength(item.szUrlMd5));
    r.SetU8(40, item.n8State);
    r.SetU8(41, kRecordMarker);
    WriteRecord(stream, r);
    WriteString(stream, url);
    for (const std::string* s : {&item.szTitleSort, &item.szUrlSort, &item.szTitle, &item.szTags, &item.szPwdTip,
                                 &item.szChecksum, &item.szWebsiteMd5, &item.szUrlMd5})
        WriteString(stream, *s);
}

RecordStatus ReadItemRecord(FrameStream& stream, ItemRecord& item) {
    PackedRecord r(ItemRecord::kShape);
    if (!ReadMarked(stream, r, 41))
        return RecordStatus::Malformed;
    item.nCreateTime = r.U32(0);
    item.n8OpenUrlKey = r.U8(6);
    item.n8PasteKey = r.U8(7);
    item.szUuid = r.Text(8, kUuidField);
    item.n8Browser = r.U8(31);
    item.n8State = r.U8(40);
    const uint32_t urlLength = r.U16(4);
    auto url = ReadString(stream, urlLength);
    if (!url)
        return RecordStatus::Malformed;
    item.szUrl = std::move(*url);
    if (!ReadShortStrings(stream, r, {32, 33, 34, 35, 36, 37, 38, 39},
                          {&item.szTitleSort, &item.szUrlSort, &item.szTitle, &item.szTags, &item.szPwdTip,
                           &item.szChecksum, &item.szWebsiteMd5, &item.szUrlMd5}))
        return RecordStatus::Malformed;
    // Tested last, so that the strings are consumed and stored and the stream stands at the next
    // record even when the item is refused. The field counts the NUL: 349 bytes of text give 350
    // and pass, 350 bytes give 351 and are refused.
    return urlLength > kMaxUrlLength ? RecordStatus::Refused : RecordStatus::Ok;
}

void CutReceivedItem(ItemRecord& item) {
    // Only the size of the cut view is used, to shorten the string in place. The limit applies
    // here to the text without its NUL, while ReadItemRecord compares the same constant with a
    // length that includes it.
    item.szUrl.resize(utf8::CutAtCharBoundary(item.szUrl, kMaxUrlLength).size());
    item.szPwdTip.resize(utf8::CutAtCharBoundary(item.szPwdTip, kMaxPwdTipBytes).size());
}

void WriteDocRecord(FrameStream& stream, const DocRecord& doc) {
    PackedRecord r(DocRecord::kShape);
    r.SetU32(0, doc.nDocSize);
    r.SetU32(4, doc.nFirstVisibleChar);
    r.SetU32(8, StringLength(doc.szDoc));
    r.SetText(12, kUuidField, doc.szUuid);
    r.SetU8(35, ShortStringLength(doc.szLogin));
    r.SetU8(36, ShortStringLength(doc.szPassword));
    r.SetU8(37, kRecordMarker);
    WriteRecord(stream, r);
    WriteString(stream, doc.szDoc);
    WriteString(stream, doc.szLogin);
    WriteString(stream, doc.szPassword);
}

RecordStatus ReadDocRecord(FrameStream& stream, DocRecord& doc) {
    PackedRecord r(DocRecord::kShape);
    if (!ReadMarked(stream, r, 37))
        return RecordStatus::Malformed;
    doc.nDocSize = r.U32(0);
    doc.nFirstVisibleChar = r.U32(4);
    doc.szUuid = r.Text(12, kUuidField);
    auto text = ReadString(stream, r.U32(8));
    if (!text)
        return RecordStatus::Malformed;
    doc.szDoc = std::move(*text);
    if (!ReadShortStrings(stream, r, {35, 36}, {&doc.szLogin, &doc.szPassword}))
        return RecordStatus::Malformed;
    // The limit applies to the nDocSize the sender stated, not to the length of the text read
    // above: 87040 passes and 87041 is refused, with all three strings consumed by then.
    return doc.nDocSize > kMaxDocSize ? RecordStatus::Refused : RecordStatus::Ok;
}

void WriteTreeRecord(FrameStream& stream, const TreeRecord& tree) {
    PackedRecord r(TreeRecord::kShape);
    r.SetU32(0, tree.nChildren);
    r.SetText(4, kUuidField, tree.szUuid);
    r.SetText(27, kUuidField, tree.szParentUuid);
    r.SetText(50, kUuidField, tree.szPreviousUuid);
    r.SetU8(73, tree.bExpand);
    r.SetU8(74, kRecordMarker);
    WriteRecord(stream, r);
}

RecordStatus ReadTreeRecord(FrameStream& stream, TreeRecord& tree) {
    PackedRecord r(TreeRecord::kShape);
    if (!ReadMarked(stream, r, 74))
        return RecordStatus::Malformed;
    tree.nChildren = r.U32(0);
    tree.szUuid = r.Text(4, kUuidField);
    tree.szParentUuid = r.Text(27, kUuidField);
    tree.szPreviousUuid = r.Text(50, kUuidField);
    tree.bExpand = r.U8(73);
    return RecordStatus::Ok;
}

void WriteTagRecord(FrameStream& stream, const TagRecord& tag) {
    PackedRecord r(TagRecord::kShape);
    r.SetU32(0, tag.nCounts);
    r.SetText(4, kUuidField, tag.szUuid);
    r.SetU8(27, ShortStringLength(tag.szTitle));
    r.SetU8(28, kRecordMarker);
    WriteRecord(stream, r);
    WriteString(stream, tag.szTitle);
}

RecordStatus ReadTagRecord(FrameStream& stream, TagRecord& tag) {
    PackedRecord r(TagRecord::kShape);
    if (!ReadMarked(stream, r, 28))
        return RecordStatus::Malformed;
    tag.nCounts = r.U32(0);
    tag.szUuid = r.Text(4, kUuidField);
    // If this read fails, nCounts and szUuid have already been replaced while szTitle keeps its
    // old text.
    auto title = ReadShortString(stream, r.U8(27));
    if (!title)
        return RecordStatus::Malformed;
    tag.szTitle = std::move(*title);
    return RecordStatus::Ok;
}

void WriteIdentifier(FrameStream& stream, std::string_view uuid) {
    PackedRecord r(RecordShape{0, 0, kUuidField});
    r.SetText(0, kUuidField, uuid);
    WriteRecord(stream, r);
}

// With no marker to check, a short stream is the only failure. The text is not tested with IsUuid,
// so a caller that needs a well-formed identifier must do that itself.
RecordStatus ReadIdentifier(FrameStream& stream, std::string& uuid) {
    PackedRecord r(RecordShape{0, 0, kUuidField});
    if (!ReadRecord(stream, r))
        return RecordStatus::Malformed;
    uuid = r.Text(0, kUuidField);
    return RecordStatus::Ok;
}

} // namespace velkin::sync
