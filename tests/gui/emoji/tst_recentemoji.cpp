#include "gui/emoji/emoji_config.h"
#include "gui/emoji/recent_emoji.h"

#include <QtTest>

namespace {

uint64 key(uint32 codePoint) {
	return emojiPackCodePoint(codePoint);
}

QVector<uint32> codesOf(const RecentEmojiPack &pack) {
	QVector<uint32> result;
	for (const auto &entry : pack) {
		result.push_back(entry.first->code);
	}
	return result;
}

const QVector<uint32> kDefaults = {
	0x1F602, 0x1F618, 0x2764, 0x1F60D, 0x1F60A, 0x1F601, 0x1F44D, 0x263A, 0x1F614,
	0x1F604, 0x1F62D, 0x1F48B, 0x1F612, 0x1F633, 0x1F61C, 0x1F648, 0x1F609, 0x1F603,
	0x1F622, 0x1F61D, 0x1F631, 0x1F621, 0x1F60F, 0x1F61E, 0x1F605, 0x1F61A, 0x1F64A,
	0x1F60C, 0x1F600, 0x1F60B, 0x1F606, 0x1F44C, 0x1F610, 0x1F615,
};

QVector<uint32> packed(const QVector<uint32> &codePoints) {
	QVector<uint32> result;
	for (const auto codePoint : codePoints) {
		result.push_back(emojiPackCodePoint(codePoint));
	}
	return result;
}

} // namespace

// The recent emoji list built from the stored codes and the defaults.
class RecentEmojiTest : public QObject {
	Q_OBJECT

private:
	RecentEmojiPack build(const RecentEmojiPreload &stored) {
		cRefRecentEmojis().clear();
		cSetRecentEmojisPreload(stored);
		return recentEmojiList();
	}

private slots:
	void keysRoundTrip() {
		const auto thumbs = emojiForCode(emojiPackCodePoint(0x1F44D));
		QVERIFY(thumbs);
		QCOMPARE(emojiForCode(0xD83CDDE8), TwoSymbolEmoji);
		const auto variant = emojiVariant(thumbs, 0xD83CDFFD);
		QVERIFY(variant && variant != thumbs);
		QCOMPARE(variant->code, thumbs->code);
		QCOMPARE(emojiKeyOf(variant), (uint64(thumbs->code) << 32) | 0xD83CDFFDU);
		QCOMPARE(emojiForKey(emojiKeyOf(variant)), variant);
		QCOMPARE(emojiForKey(emojiKeyOf(thumbs)), thumbs);
		const auto flag = emojiForFlag(0xD83CDDE8, 0xD83CDDF3);
		QVERIFY(flag);
		QCOMPARE(emojiForKey(emojiKeyOf(flag)), flag);
		QCOMPARE(emojiForKey(0xD83CDDE8), nullptr); // half a flag is no emoji
		QCOMPARE(emojiForCode(0x0041), nullptr);
	}

	void defaultsWhenNothingStored() {
		const auto list = build({});
		QCOMPARE(codesOf(list), packed(kDefaults));
		for (const auto &entry : list) {
			QCOMPARE(entry.second, ushort(1));
		}
	}

	void storedEntriesFirst() {
		const auto list = build({
			{ key(0x1F602), 7 }, // also a default: keeps its own count, not added twice
			{ key(0x1F640), 3 }, // not a default
			{ 0x2764FE0FULL, 5 }, // stored with the variation selector
			{ key(0x2764), 9 }, // the same record again: dropped
			{ 0xD83DDEFFULL, 4 }, // unknown to this build: dropped
			{ 0xD83CDDE8ULL, 4 }, // half a flag: dropped
			{ (uint64(emojiPackCodePoint(0x1F44D)) << 32) | 0xD83CDFFBU, 2 }, // a skin-tone variant
		});
		QCOMPARE(list.size(), 4 + 32);
		QCOMPARE(list[0].first, emojiForCode(key(0x1F602)));
		QCOMPARE(list[0].second, ushort(7));
		QCOMPARE(list[1].first, emojiForCode(key(0x1F640)));
		QCOMPARE(list[2].first, emojiForCode(0x2764));
		QCOMPARE(list[2].second, ushort(5));
		QCOMPARE(list[3].first->color, 0xD83CDFFBU);
		QCOMPARE(list[3].second, ushort(2));
		// The defaults follow, without the two already present; the base thumbs-up is another record.
		auto rest = kDefaults;
		rest.removeAll(0x1F602);
		rest.removeAll(0x2764);
		QCOMPARE(codesOf(list.mid(4)), packed(rest));
		// The stored list is consumed.
		QVERIFY(cRecentEmojisPreload().isEmpty());
	}

	void toppedUpToOnePage() {
		RecentEmojiPreload stored;
		// Ten smileys that are not among the defaults.
		for (const auto codePoint : { 0x1F607, 0x1F608, 0x1F60E, 0x1F611, 0x1F613, 0x1F616, 0x1F617, 0x1F619,
				0x1F61B, 0x1F61F }) {
			stored.push_back({ key(codePoint), 2 });
		}
		const auto list = build(stored);
		QCOMPARE(list.size(), 42);
		QCOMPARE(codesOf(list.mid(10)), packed(kDefaults.mid(0, 32)));
	}

	void fullStoredListGetsNoDefaults() {
		RecentEmojiPreload stored;
		for (uint32 codePoint = 0x1F600; codePoint < 0x1F600 + 50; ++codePoint) {
			stored.push_back({ key(codePoint), 1 });
		}
		const auto list = build(stored);
		QCOMPARE(list.size(), 50);
		QCOMPARE(list.last().first, emojiForCode(key(0x1F600 + 49)));
	}

	// What the user settings store: the stored codes until the list is built, then the list in use,
	// which builds again into the same list.
	void storedCodes() {
		cRefRecentEmojis().clear();
		const RecentEmojiPreload stored = { { 0x2764FE0FULL, 5 }, { key(0x1F640), 3 },
			{ (uint64(emojiPackCodePoint(0x1F44D)) << 32) | 0xD83CDFFBU, 2 } };
		cSetRecentEmojisPreload(stored);
		QCOMPARE(recentEmojiCodes(), stored);

		auto &list = recentEmojiList();
		list[1].second = 8;
		const auto inUse = list;
		const auto codes = recentEmojiCodes();
		QCOMPARE(codes.size(), inUse.size());
		QCOMPARE(codes[1], qMakePair(key(0x1F640), ushort(8)));
		QCOMPARE(build(codes), inUse);
	}

	void builtOncePerRun() {
		build({ { key(0x1F640), 3 } });
		auto &list = recentEmojiList();
		list[0].second = 11; // the emoji panel counts uses in place
		cSetRecentEmojisPreload({ { key(0x1F641), 1 } });
		QCOMPARE(&recentEmojiList(), &cRefRecentEmojis());
		QCOMPARE(recentEmojiList()[0].second, ushort(11));
		QCOMPARE(recentEmojiList()[0].first, emojiForCode(key(0x1F640)));
	}
};

QTEST_GUILESS_MAIN(RecentEmojiTest)
#include "tst_recentemoji.moc"
