#pragma once

// The message store's table of loaded messages by id. One hash table that grows rehashes all its
// entries at once into a fresh bucket array: past 65 536 messages that is milliseconds inside one
// message read (mostly the new array's first touch), a stall for whoever reads on the event loop (a
// history export walks the whole chain). Here the ids are spread over many small tables, so each
// grows on its own, a small step at a time. The caller locks.

#include <QHash>
#include <QList>
#include <QString>

#include <array>

namespace Xmpp {

class Message;

class MessageTable {
public:
	Message *value(const QString &id) const {
		return part(id).value(id);
	}

	// The entry of id, made empty when there is none. Valid until the next change of the table.
	Message *&operator[](const QString &id) {
		return part(id)[id];
	}

	void insert(const QString &id, Message *message) {
		part(id).insert(id, message);
	}

	void remove(const QString &id) {
		part(id).remove(id);
	}

	int size() const {
		auto result = 0;
		for (const auto &part : _parts) {
			result += part.size();
		}
		return result;
	}

	QList<Message *> values() const {
		QList<Message *> result;
		result.reserve(size());
		forEach([&](Message *message) {
			result.append(message);
		});
		return result;
	}

	template <typename Callback>
	void forEach(Callback callback) const {
		for (const auto &part : _parts) {
			for (const auto message : part) {
				callback(message);
			}
		}
	}

	void clear() {
		for (auto &part : _parts) {
			part.clear();
		}
	}

private:
	using Hash = QHash<QString, Message *>;
	static constexpr uint kParts = 64;
	// Not the seed the tables hash with: then the ids of one table still spread over its buckets.
	static constexpr uint kPartSeed = 0x9e3779b9u;

	static uint partOf(const QString &id) {
		return (qHash(id, kPartSeed) >> 8) % kParts;
	}
	Hash &part(const QString &id) {
		return _parts[partOf(id)];
	}
	const Hash &part(const QString &id) const {
		return _parts[partOf(id)];
	}

	std::array<Hash, kParts> _parts;
};

} // namespace Xmpp
