/*
 * Turns a bot's menu JSON into a bounded list of items and checks the address of a link item. Both
 * functions keep no state between calls.
 */
#include "gui/inputs/bot_menu_items.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

// The "type" of an element: only a number with an integral value counts, anything else is 0.
int typeOf(const QJsonValue &value) {
	if (!value.isDouble()) {
		return 0;
	}
	const auto number = value.toDouble();
	if (std::floor(number) != number || std::abs(number) > 1e9) {
		return -1; // no integer: skipped like any other unknown type
	}
	return int(number);
}

} // namespace

BotMenu parseBotMenu(const QString &json) {
	BotMenu result;
	const auto array = QJsonDocument::fromJson(json.toUtf8()).array();
	// Taken from the raw array, before filtering: a menu of only unsupported types has no items,
	// yet emptyArray is false. Text that is not valid JSON reads as an empty array.
	result.emptyArray = array.isEmpty();
	for (const auto &element : array) {
		// Counts kept items only: of 12 elements whose first 3 are unsupported, the other 9 are
		// all kept.
		if (result.items.size() >= kMaxBotMenuItems) {
			break;
		}
		const auto object = element.toObject();
		BotMenuItem item;
		switch (typeOf(object.value(QStringLiteral("type")))) {
		// The published numbers are one below the enum's values, so they are mapped and not cast.
		// A missing type arrives as 0, a link.
		case 0: item.type = BotMenuItem::Link; break;
		case 1: item.type = BotMenuItem::Text; break;
		default: item.type = BotMenuItem::Unsupported; break;
		}
		if (item.type == BotMenuItem::Unsupported) {
			continue;
		}
		item.name = object.value(QStringLiteral("name")).toString().left(kMaxBotMenuName);
		item.content = object.value(QStringLiteral("content")).toString().left(kMaxBotMenuContent);
		result.items.push_back(item);
	}
	return result;
}

QUrl botMenuLinkUrl(const QString &content) {
	const auto trimmed = content.trimmed();
	static const auto hasScheme = QRegularExpression(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.\\-]*:"));
	const auto text = hasScheme.match(trimmed).hasMatch() ? trimmed : (QStringLiteral("http://") + trimmed);
	const auto url = QUrl(text, QUrl::StrictMode);
	const auto scheme = url.scheme().toLower();
	// A file: or mailto: text keeps its own scheme and is refused here.
	if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
		return QUrl();
	}
	return url;
}
