/*
 * Walks the text once, counting code points, and remembers the best place to cut among those past
 * half the limit. Each candidate gets a level from breakLevel, higher being better. When the count
 * reaches the limit, the text is cut at the remembered place and the entities are divided with it;
 * if it never does, everything is sent. The entities must be sorted by offset, since a single
 * index follows them along the text.
 */
#include "gui/text/text_split.h"

#include "gui/emoji/emoji_config.h"
#include "gui/text/text_utilities.h"

namespace {

bool isMonospace(const TextEntity &entity) {
	return entity.type == EntityPre || entity.type == EntityCode;
}

int32 breakLevel(const QChar *start, const QChar *ch, const QChar *end, const TextEntities &entities,
		int32 current, bool inEntity, bool canBreakEntity) {
	// Level 0 still counts as a candidate, because the caller compares with >=; a text that is one
	// long link can therefore be cut too.
	if (inEntity && !canBreakEntity) {
		return 0;
	}
	// Past the check above, being in an entity means being in a monospace one. Its levels stay
	// below those of the same break outside, yet a line break inside (11 or 12) beats a space
	// outside (at most 10).
	const auto mono = inEntity;
	const auto position = int32(ch - start);
	if (isLineBreak(*ch)) {
		const auto double_ = (ch + 1 < end) && isLineBreak(ch[1]);
		if (mono) {
			return double_ ? 12 : 11;
		} else if (double_) {
			return 15;
		}
		// current is the first entity not yet ended at this position, so a block starting right
		// after the line break is current itself, and one ending at it is the entity before.
		const auto preStartsNext = current < entities.size() && entities[current].type == EntityPre
			&& entities[current].offset == position + 1;
		const auto preEndsHere = current > 0 && entities[current - 1].type == EntityPre
			&& entities[current - 1].offset + entities[current - 1].length == position;
		return (preStartsNext || preEndsHere) ? 14 : 13;
	} else if (isTextSpace(*ch, false)) {
		const auto previous = (ch > start) ? ch[-1] : QChar();
		if (ch > start && isSentenceEnd(previous)) {
			return mono ? 9 : 10;
		} else if (ch > start && isSentencePartEnd(previous)) {
			return mono ? 7 : 8;
		}
		return mono ? 5 : 6;
	} else if (ch > start && isWordSeparator(ch[-1])) {
		return mono ? 3 : 4;
	}
	return mono ? 1 : 2;
}

} // namespace

bool splitMessageText(QString &sendingText, TextEntities &sendingEntities, QString &leftText,
		TextEntities &leftEntities, int32 limit) {
	if (leftText.isEmpty() || !limit) {
		return false;
	}
	const auto entityCount = int32(leftEntities.size());
	auto currentEntity = 0;
	auto goodEntity = 0;
	auto goodInEntity = false;
	auto goodCanBreakEntity = false;
	auto goodLevel = 0;
	auto good = 0;
	const auto half = limit / 2;
	const auto start = leftText.constData();
	const auto end = start + leftText.size();
	auto count = 0;
	for (auto ch = start; ch != end; ++ch, ++count) {
		const auto position = int32(ch - start);
		while (currentEntity < entityCount
			&& leftEntities[currentEntity].offset + leftEntities[currentEntity].length <= position) {
			++currentEntity;
		}
		if (count > half) {
			// The start is compared strictly: a cut exactly where an entity begins leaves it whole
			// in the rest.
			const auto inEntity = currentEntity < entityCount
				&& leftEntities[currentEntity].offset < position
				&& leftEntities[currentEntity].offset + leftEntities[currentEntity].length > position;
			const auto canBreakEntity = inEntity && isMonospace(leftEntities[currentEntity]);
			const auto level = breakLevel(start, ch, end, leftEntities, currentEntity, inEntity, canBreakEntity);
			// On equal levels the later place wins, for a longer piece. With limit 10, "abcdefg
			// hijklmn" has candidates 6 to 10; the space at 7 scores 6, so "abcdefg" is sent and
			// the rest keeps the space.
			if (level >= goodLevel) {
				good = position;
				goodLevel = level;
				goodEntity = currentEntity;
				goodInEntity = inEntity;
				goodCanBreakEntity = canBreakEntity;
			}
		}
		auto emojiLength = 0;
		if (readEmojiAt(ch, end, &emojiLength) && emojiLength > 1) {
			const auto emojiEnd = ch + emojiLength;
			auto codePoints = 0;
			for (auto p = ch; p != emojiEnd; ++p) {
				if (!(p->isLowSurrogate() && p > ch && (p - 1)->isHighSurrogate())) {
					++codePoints;
				}
			}
			count += codePoints - 1;
			// Stops on the last unit, as the loop steps once more; no position inside an emoji
			// becomes a candidate.
			ch = emojiEnd - 1;
		} else if (ch->isHighSurrogate() && ch + 1 != end && ch[1].isLowSurrogate()) {
			++ch;
		}
		// An emoji of more code points than the limit goes whole: cutting before it would send nothing.
		if (count >= limit && good > 0) {
			sendingText = leftText.mid(0, good);
			leftText = leftText.mid(good);
			if (goodInEntity) {
				if (goodCanBreakEntity) {
					// The cut entity goes to both sides. With offset 4, length 10 and a cut at 9,
					// the piece keeps length 5; in the rest the offset becomes -5, which is taken
					// off the length, giving offset 0 and length 5.
					sendingEntities = leftEntities.mid(0, goodEntity + 1);
					auto &cut = sendingEntities.back();
					cut.length = good - cut.offset;
					leftEntities = leftEntities.mid(goodEntity);
					for (auto &entity : leftEntities) {
						entity.offset -= good;
						if (entity.offset < 0) {
							entity.length += entity.offset;
							entity.offset = 0;
						}
					}
				} else {
					// An entity that cannot be broken is dropped from both lists when the cut
					// falls inside it; its characters stay as plain text.
					sendingEntities = leftEntities.mid(0, goodEntity);
					leftEntities = leftEntities.mid(goodEntity + 1);
					for (auto &entity : leftEntities) {
						entity.offset -= good;
					}
				}
			} else {
				sendingEntities = leftEntities.mid(0, goodEntity);
				leftEntities = leftEntities.mid(goodEntity);
				for (auto &entity : leftEntities) {
					entity.offset -= good;
				}
			}
			return true;
		}
	}
	sendingText = leftText;
	leftText = QString();
	sendingEntities = leftEntities;
	leftEntities = TextEntities();
	return true;
}
