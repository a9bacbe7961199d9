/*
 * Keeps the signed-in user's drafts, draft cursors, chat background and recent hashtags on disk,
 * each record encrypted with the storage key in a framed file of its own. The shared MapState
 * holds the key naming each file, so a file can be found after a restart only once the map has
 * been written too. Writers check that storage is ready, make a key if there is none, then write
 * the record. Readers look the key up, and forget both key and file when the file can't be read.
 */
#include "localstorage_p.h"
#include "imagereader.h"

#include "core/settings.h"

#include <QBuffer>
#include <QImageWriter>

namespace Local {

namespace {

constexpr FramedFileOptions kUserFile = UserFolder | SafeCopies;
// The three version limits are the last ones with the older layout, hence the > comparisons: a
// draft file of version 7020 has no extra text, one of 7021 has it.
constexpr int32 kDraftNoExtraVersion = 7020;
constexpr int32 kDraftNoFlagVersion = 8000;
constexpr int32 kBackgroundOldVersion = 8004;
constexpr int32 kDefaultBackground = 21;

// Makes the file key when missing (the map is then written soon); false when storage is not ready.
bool ensureKey(LocalFileKey &key) {
	if (key) {
		return true;
	}
	key = newFileKey(kUserFile);
	if (!key) {
		return false;
	}
	// Until the map is written the new key exists only in memory, so the write is asked for soon.
	internal::map().mapChanged = true;
	_writeMap(MapWriteFast);
	return true;
}

// The map write can wait here: an old map read after a crash would name a removed file, and the
// readers drop such a key. It is scheduled even when the peer had no key.
void dropKey(QMap<QString, LocalFileKey> &keys, const QString &peer) {
	const auto i = keys.find(peer);
	if (i != keys.end()) {
		removeKeyFiles(i.value(), kUserFile);
		keys.erase(i);
	}
	internal::map().mapChanged = true;
	_writeMap(MapWriteDelayed);
}

} // namespace

void writeDraft(const QString &peer, const DraftRecord &draft) {
	auto &m = internal::map();
	if (!internal::storageReady(kUserFile)) {
		return;
	}
	// What is written now replaces the stored draft, so a later readDraft must not hand it out as
	// unread.
	m.draftsNotRead.remove(peer);
	if (draft.isEmpty()) {
		dropKey(m.drafts, peer);
		return;
	}
	// operator[] inserts a zero key for a new peer and ensureKey fills it in place through the
	// reference. If that fails the entry is taken out again, so no zero key stays in the map.
	LocalFileKey &key = m.drafts[peer];
	if (!ensureKey(key)) {
		m.drafts.remove(peer);
		return;
	}
	EncryptedDescriptor data(streamedSize(peer) + streamedSize(draft.text) + streamedSize(draft.extraText) + 4);
	data.stream << peer << draft.text << draft.extraText << quint32(draft.flag ? 1 : 0);
	FramedFileWriter file(key, kUserFile);
	file.writeEncryptedRecord(data, m.storageKey);
}

// Hands out a stored draft once: the peer leaves draftsNotRead on the first call, and further
// calls return an empty draft without touching the disk.
DraftRecord readDraft(const QString &peer) {
	auto &m = internal::map();
	if (!m.draftsNotRead.remove(peer)) {
		return DraftRecord();
	}
	const auto i = m.drafts.constFind(peer);
	if (i == m.drafts.cend()) {
		return DraftRecord();
	}
	FileReadDescriptor draft;
	if (!readEncryptedFramedFile(draft, i.value(), kUserFile, m.storageKey)) {
		removeKeyFiles(i.value(), kUserFile);
		m.drafts.remove(peer);
		return DraftRecord();
	}
	QString storedPeer;
	DraftRecord result;
	quint32 flag = 0;
	draft.stream >> storedPeer >> result.text;
	// Fields were added at the end of the record, so the version tells where to stop: up to 7020
	// after the text, 7021 to 8000 after the extra text, from 8001 after the flag.
	if (draft.version > kDraftNoExtraVersion) {
		draft.stream >> result.extraText;
	}
	if (draft.version > kDraftNoFlagVersion) {
		draft.stream >> flag;
	}
	// The record carries its own peer, so a key that leads to another peer's file yields an empty
	// draft, not the wrong text.
	if (!_checkStreamStatus(draft.stream) || storedPeer != peer) {
		return DraftRecord();
	}
	result.flag = (flag == 1);
	return result;
}

void writeDraftCursor(const QString &peer, const DraftCursor &cursor) {
	auto &m = internal::map();
	if (!internal::storageReady(kUserFile)) {
		return;
	}
	// A zero cursor takes no file; readDraftCursor returns a default one for a peer without a key.
	if (cursor.isZero()) {
		dropKey(m.draftCursors, peer);
		return;
	}
	LocalFileKey &key = m.draftCursors[peer];
	if (!ensureKey(key)) {
		m.draftCursors.remove(peer);
		return;
	}
	EncryptedDescriptor data(streamedSize(peer) + 3 * 4);
	data.stream << peer << qint32(cursor.position) << qint32(cursor.anchor) << qint32(cursor.scroll);
	FramedFileWriter file(key, kUserFile);
	file.writeEncryptedRecord(data, m.storageKey);
}

// Unlike readDraft, this reads the file again on each call.
DraftCursor readDraftCursor(const QString &peer) {
	auto &m = internal::map();
	const auto i = m.draftCursors.constFind(peer);
	if (i == m.draftCursors.cend()) {
		return DraftCursor();
	}
	FileReadDescriptor file;
	if (!readEncryptedFramedFile(file, i.value(), kUserFile, m.storageKey)) {
		removeKeyFiles(i.value(), kUserFile);
		m.draftCursors.remove(peer);
		return DraftCursor();
	}
	QString storedPeer;
	DraftCursor result;
	file.stream >> storedPeer >> result.position >> result.anchor >> result.scroll;
	if (!_checkStreamStatus(file.stream) || storedPeer != peer) {
		return DraftCursor();
	}
	return result;
}

bool hasDraftCursor(const QString &peer) {
	return internal::map().draftCursors.contains(peer);
}

void writeBackground(int32 id, const QImage &image) {
	auto &m = internal::map();
	if (!internal::storageReady(kUserFile)) {
		return;
	}
	// The image is encoded before any key is made, so a failed encoding leaves the stored
	// background and the map as they were.
	QByteArray bmp;
	if (!image.isNull()) {
		QBuffer buffer(&bmp);
		if (!QImageWriter(&buffer, "BMP").write(image)) {
			return;
		}
	}
	if (!ensureKey(m.backgroundKey)) {
		return;
	}
	EncryptedDescriptor data(4 + streamedSize(bmp));
	data.stream << qint32(id);
	// A null image writes the id alone. That reads back only for id 0 or kDefaultBackground, as
	// readBackground expects image bytes after any other id.
	if (!image.isNull()) {
		data.stream << bmp;
	}
	FramedFileWriter file(m.backgroundKey, kUserFile);
	file.writeEncryptedRecord(data, m.storageKey);
}

bool readBackground() {
	auto &m = internal::map();
	if (m.backgroundRead) {
		return false;
	}
	// Set before the attempt, so a failed read is not repeated. Later calls return false even when
	// the first one succeeded.
	m.backgroundRead = true;
	FileReadDescriptor file;
	if (!m.backgroundKey || !readEncryptedFramedFile(file, m.backgroundKey, kUserFile, m.storageKey)) {
		if (m.backgroundKey) {
			removeKeyFiles(m.backgroundKey, kUserFile);
			m.backgroundKey = 0;
			_writeMap(MapWriteDelayed);
		}
		return false;
	}
	qint32 id = 0;
	file.stream >> id;
	if (!_checkStreamStatus(file.stream)) {
		return false;
	}
	const auto apply = [](int32 id, const QImage &image) {
		emit events()->backgroundRead(id, image);
	};
	if (id != 0 && id != kDefaultBackground) {
		QByteArray bytes;
		file.stream >> bytes;
		if (!_checkStreamStatus(file.stream)) {
			return false;
		}
		const QImage image = Images::read(bytes);
		if (image.isNull()) {
			return false;
		}
		apply(id, image);
		return true;
	}
	// Newer files give their id as it is. Up to version 8004 both picture-less ids become the
	// default background, and 0 also turns tiling off: id 0 is applied as 21 from version 8004,
	// but as 0 from 8005.
	if (file.version > kBackgroundOldVersion) {
		apply(id, QImage());
	} else {
		if (id == 0) {
			cSetTileBackground(false);
		}
		apply(kDefaultBackground, QImage());
	}
	return true;
}

void writeRecentHashtags() {
	auto &m = internal::map();
	if (!internal::storageReady(kUserFile)) {
		return;
	}
	// Empty lists may only mean that nothing was read yet. Reading first keeps the stored tags
	// from being deleted below; after the first read this call does nothing, so lists emptied
	// later do remove the file.
	if (cRefRecentWriteHashtags().isEmpty() && cRefRecentSearchHashtags().isEmpty()) {
		readRecentHashtags();
	}
	const RecentHashtagPack &write = cRefRecentWriteHashtags();
	const RecentHashtagPack &search = cRefRecentSearchHashtags();
	if (write.isEmpty() && search.isEmpty()) {
		if (m.recentHashtagsKey) {
			removeKeyFiles(m.recentHashtagsKey, kUserFile);
			m.recentHashtagsKey = 0;
		}
		m.mapChanged = true;
		_writeMap(MapWriteDelayed);
		return;
	}
	if (!ensureKey(m.recentHashtagsKey)) {
		return;
	}
	// Two 4-byte counts, then 2 bytes for each tag's use count besides its text. Empty tags are
	// skipped here and in the writing loop alike: the counts go out first, and the reader takes
	// exactly that many entries.
	quint32 size = 2 * 4, writeCount = 0, searchCount = 0;
	for (const auto &tag : write) {
		if (!tag.first.isEmpty()) {
			size += streamedSize(tag.first) + 2;
			++writeCount;
		}
	}
	for (const auto &tag : search) {
		if (!tag.first.isEmpty()) {
			size += streamedSize(tag.first) + 2;
			++searchCount;
		}
	}
	EncryptedDescriptor data(size);
	data.stream << writeCount << searchCount;
	for (const RecentHashtagPack *list : { &write, &search }) {
		for (const auto &tag : *list) {
			if (!tag.first.isEmpty()) {
				data.stream << tag.first << quint16(tag.second);
			}
		}
	}
	FramedFileWriter file(m.recentHashtagsKey, kUserFile);
	file.writeEncryptedRecord(data, m.storageKey);
}

// Keeps the list ordered by falling use count, with at most 64 tags.
void countRecentHashtag(RecentHashtagPack &list, const QString &tag) {
	constexpr auto kMaxTags = 64;
	constexpr auto kHalveAbove = 0x4000;
	auto i = 0;
	while (i != list.size() && list[i].first != tag) {
		++i;
	}
	if (i != list.size()) {
		// A count reaching 16385 halves the whole list, that one to 8192, which keeps the order
		// and stays within ushort. Counts of 1 are left alone so that none falls to 0.
		if (++list[i].second > kHalveAbove) {
			for (auto &entry : list) {
				if (entry.second > 1) {
					entry.second >>= 1;
				}
			}
		}
	} else {
		// The last entry has the lowest count, so it makes room for the new tag.
		while (list.size() >= kMaxTags) {
			list.pop_back();
		}
		list.push_back(qMakePair(tag, ushort(1)));
		i = list.size() - 1;
	}
	// >= moves the tag ahead of equal counts, so the latest used comes first among them. With
	// counts 5, 3, 3 and the last raised to 4, it passes one 3 and stops behind the 5.
	for (; i > 0 && list[i].second >= list[i - 1].second; --i) {
		list.swapItemsAt(i, i - 1);
	}
}

void readRecentHashtags() {
	auto &m = internal::map();
	if (m.hashtagsRead) {
		return;
	}
	m.hashtagsRead = true;
	if (!m.recentHashtagsKey) {
		return;
	}
	FileReadDescriptor file;
	if (!readEncryptedFramedFile(file, m.recentHashtagsKey, kUserFile, m.storageKey)) {
		removeKeyFiles(m.recentHashtagsKey, kUserFile);
		m.recentHashtagsKey = 0;
		_writeMap(MapWriteDelayed);
		return;
	}
	quint32 writeCount = 0, searchCount = 0;
	file.stream >> writeCount >> searchCount;
	RecentHashtagPack lists[2];
	const quint32 counts[2] = { writeCount, searchCount };
	for (int l = 0; l < 2; ++l) {
		// The status check ends the loop at the first failed read, whatever count a damaged file
		// claims.
		for (quint32 i = 0; i < counts[l] && file.stream.status() == QDataStream::Ok; ++i) {
			QString tag;
			quint16 count = 0;
			file.stream >> tag >> count;
			lists[l].push_back(qMakePair(tag.trimmed(), ushort(count)));
		}
	}
	// The lists are set only after a complete read, so a broken file replaces neither of them.
	if (!_checkStreamStatus(file.stream)) {
		return;
	}
	cSetRecentWriteHashtags(lists[0]);
	cSetRecentSearchHashtags(lists[1]);
}

} // namespace Local
