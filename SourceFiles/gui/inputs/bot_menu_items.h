// The items of a bot's menu, read from the JSON the bot publishes: an array of objects with
// "name", "content" and "type" (0 open the content as a link, 1 send it as text).
#pragma once

#include <QString>
#include <QUrl>
#include <QVector>

struct BotMenuItem {
	enum Type {
		Unsupported = 0,
		Link = 1,
		Text = 2,
	};

	QString name;
	QString content;
	int type = Text;
};

// A bot decides how long its menu is: it is cut to this many items, and the texts to these lengths.
constexpr int kMaxBotMenuItems = 10;
constexpr int kMaxBotMenuName = 64;
constexpr int kMaxBotMenuContent = 4096;

struct BotMenu {
	QVector<BotMenuItem> items; // supported items, in order
	bool emptyArray = true; // the text held no element at all (or was no array)
};

BotMenu parseBotMenu(const QString &json);

// The address a link item opens: trimmed, "http://" put in front when it has no scheme. Invalid
// for anything but a web address, so a bot cannot open files or other programs' links.
QUrl botMenuLinkUrl(const QString &content);
