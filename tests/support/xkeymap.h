// Typing text beyond ASCII with xdotool, reliably. xdotool types a character the keyboard map
// lacks by binding it to a spare key for the moment and taking the binding back right after; a
// client that reads the changed map late gets a wrong character or none, and a spare key carrying
// one symbol turns a capital letter into a small one. Binding every such character of a text to a
// free key of its own first (the same symbol on both levels) lets xdotool find it in the map and
// type it like any other key. Link xcb.
#pragma once

#include <QSet>
#include <QString>
#include <QVector>

#include <xcb/xcb.h>

#include <cstdlib>

namespace XKeymap {

// Binds the characters of text beyond ASCII that the map of the display in $DISPLAY lacks to keys
// without symbols, from the highest key code down, or to keys bound before for characters this
// text does not use (the free keys are few); false when the display cannot be reached or there
// are not enough keys.
inline bool bindCharacters(const QString &text) {
	static QSet<xcb_keycode_t> bound;
	auto screen = 0;
	const auto connection = xcb_connect(nullptr, &screen);
	if (xcb_connection_has_error(connection)) {
		xcb_disconnect(connection);
		return false;
	}
	const auto setup = xcb_get_setup(connection);
	const int min = setup->min_keycode;
	const int max = setup->max_keycode;
	const auto reply = xcb_get_keyboard_mapping_reply(connection,
		xcb_get_keyboard_mapping(connection, setup->min_keycode, quint8(max - min + 1)), nullptr);
	if (!reply) {
		xcb_disconnect(connection);
		return false;
	}
	const int perKey = reply->keysyms_per_keycode;
	const auto symbols = xcb_get_keyboard_mapping_keysyms(reply);
	QSet<xcb_keysym_t> present;
	QVector<xcb_keycode_t> free;
	for (auto code = max; code >= min; --code) {
		auto empty = true;
		for (auto level = 0; level != perKey; ++level) {
			if (const auto symbol = symbols[(code - min) * perKey + level]) {
				present.insert(symbol);
				empty = false;
			}
		}
		if (empty) {
			free.append(xcb_keycode_t(code));
		}
	}

	// Latin-1 characters have keysyms of their own value; the rest the Unicode keysym range.
	QVector<xcb_keysym_t> wanted;
	for (const auto unicode : text.toUcs4()) {
		if (unicode >= 0x80) {
			wanted.append((unicode >= 0xa0 && unicode <= 0xff) ? unicode : (0x1000000 | unicode));
		}
	}
	for (const auto code : qAsConst(bound)) {
		if (!wanted.contains(symbols[(code - min) * perKey])) {
			free.append(code);
		}
	}
	std::free(reply);

	auto ok = true;
	for (const auto symbol : qAsConst(wanted)) {
		if (present.contains(symbol)) {
			continue;
		}
		if (free.isEmpty()) {
			ok = false;
			break;
		}
		const xcb_keysym_t both[2] = { symbol, symbol };
		const auto code = free.takeFirst();
		xcb_change_keyboard_mapping(connection, 1, code, 2, both);
		bound.insert(code);
		present.insert(symbol);
	}
	// A round trip: the server has applied every change before xdotool reads the map.
	std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
	xcb_disconnect(connection);
	return ok;
}

} // namespace XKeymap
