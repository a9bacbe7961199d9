// The rows of the overview list: the common node, the record a row's context menu gets, the
// factories that turn one chat message into a row, and the day, file, audio, image and text rows.
#pragma once

#include <QCursor>
#include <QDateTime>
#include <QMargins>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QString>

#include <memory>

class Image;
class ITextLink;
class Painter;
class PopupMenu;
class QWidget;

namespace Xmpp {
class Message;
} // namespace Xmpp

namespace style {
class font;
} // namespace style

// What the list shows: a chat's files, the files offered for cleaning, a channel's articles; every
// other value is a cloud-disk category id of the signed-in user. Category ids are 64-bit; only these
// three negative values are modes.
using OverviewCategory = qint64;
enum OverviewMode : qint64 {
	OverviewChatFiles = -2,
	OverviewCleanFiles = -3,
	OverviewChannelHistory = -4,
};
// The one category id that stands for "no category" in filing requests (all bits set).
constexpr quint64 kOverviewNoCategory = ~quint64(0);

// Row kinds; every kind above Date is a message row.
enum OverviewNodeKind : int {
	OverviewNodeNone = 0,
	OverviewNodeDate = 1,
	OverviewNodeFile = 3,
	OverviewNodeAudio = 6,
	OverviewNodeImage = 7,
	OverviewNodeText = 8,
	OverviewNodeCard = 9,
	OverviewNodeArticle = 10,
	OverviewNodeShare = 11,
};

// What the list knows when a row's context menu is asked for. pos is in content coordinates: x from
// the rows' left edge, y from the top of the first row.
struct OverviewMenuState {
	QPoint pos;
	OverviewCategory category = OverviewChatFiles;
	bool selecting = false;
	bool rowSelected = false;
	bool peerIsSelf = false;
	bool noDelete = false;
};

// A text cut to a width with an ellipsis, and its natural width, kept until the text, the font or
// the width changes: rows are painted far more often than they change.
class OverviewFittedText {
public:
	const QString &cut(const style::font &font, const QString &text, int width);
	int natural(const style::font &font, const QString &text);

private:
	void follow(const style::font &font, const QString &text);

	QString _text;
	const void *_font = nullptr;
	int _width = -1;
	int _natural = -1;
	QString _shown;
};

class OverviewModelNode {
public:
	explicit OverviewModelNode(const QString &id);
	virtual ~OverviewModelNode();

	virtual void paint(Painter &p, bool separator, bool over, bool selected, bool hideSender) = 0;
	virtual QCursor cursorAt(QPoint pos) const;
	virtual void clickedAt(QPoint pos);
	virtual void doubleClickedAt(QPoint pos);
	virtual void rightClickedAt(QPoint pos);
	// The message or its file changed: read again what the row shows.
	virtual void refresh();
	// Adds the row's items (slots of receiver) to an empty menu; true when the menu is to be shown.
	virtual bool fillContextMenu(PopupMenu *menu, QWidget *receiver, const OverviewMenuState &state);
	virtual bool openFile();
	virtual bool showInFolder();
	virtual bool saveFileAs();
	virtual bool download(bool openWhenDone);
	virtual bool cancelDownload();

	bool isMessageRow() const {
		return kind > OverviewNodeDate;
	}
	// The point (in content coordinates) lies on the row, borders included.
	bool spans(const QPoint &pos) const;

	int kind = OverviewNodeNone;
	int top = 0;
	int height = 0;
	int width = 0;
	QMargins margins;
	QString id; // the message's unique id; a day row's own uuid
	QString name;
	qint64 size = 0;
	QDateTime date;
	QPixmap icon;
	bool downloaded = false;
	qint64 progress = -1;
};

class OverviewModelDateNode final : public OverviewModelNode {
public:
	OverviewModelDateNode(const QString &id, const QDateTime &date);

	void paint(Painter &p, bool separator, bool over, bool selected, bool hideSender) override;
	bool fillContextMenu(PopupMenu *menu, QWidget *receiver, const OverviewMenuState &state) override;

	QString dateText;

private:
	OverviewFittedText _shownDate;
};

// A file, voice note, picture or text message as a row.
class OverviewModelMessageNode : public OverviewModelNode {
public:
	OverviewModelMessageNode(const QString &id, int kind);

	void paint(Painter &p, bool separator, bool over, bool selected, bool hideSender) override;
	QCursor cursorAt(QPoint pos) const override;
	void clickedAt(QPoint pos) override;
	void refresh() override;
	bool fillContextMenu(PopupMenu *menu, QWidget *receiver, const OverviewMenuState &state) override;
	bool openFile() override;
	bool showInFolder() override;
	bool saveFileAs() override;
	bool download(bool openWhenDone) override;
	bool cancelDownload() override;
	// A text row opens its message in the chat.
	void doubleClickedAt(QPoint pos) override;

	QString peerName; // the chat the message belongs to
	QString nameText;
	QString kindText; // text rows: what kind of message the row is
	QString senderText;
	QString sizeText;
	QString timeText;
	QString statusText;

private:
	QString downloadedPath(bool check) const;
	// A text row: its first line level with the icon's top, the kind and the time level with its
	// bottom; no sender line.
	void paintTextRow(Painter &p, int x, int available);

	OverviewFittedText _shownName;
	OverviewFittedText _shownSender;
	OverviewFittedText _shownStatus;
	OverviewFittedText _shownSize;
	OverviewFittedText _shownTime;
	QRect iconRect() const;
	QRect nameRect() const;
};

// Kinds of a contact card by its peer id; Other is the customer-service account.
enum class OverviewCardKind { Group, User, Bot, Channel, Other };
OverviewCardKind overviewCardKind(const QString &peerName);

// A contact card: a click opens the peer's profile after asking the service for its news.
class OverviewModelCardNode final : public OverviewModelNode {
public:
	explicit OverviewModelCardNode(const QString &id);

	void paint(Painter &p, bool separator, bool over, bool selected, bool hideSender) override;
	QCursor cursorAt(QPoint pos) const override;
	void clickedAt(QPoint pos) override;
	bool fillContextMenu(PopupMenu *menu, QWidget *receiver, const OverviewMenuState &state) override;

	OverviewCardKind cardKind = OverviewCardKind::Other;
	QString peerName;
	QString nickname;
	QString pexiId;
	QString kindText;
	QString timeText;
};

// A row with a title and its picture: a channel article (in a chat or the channel's history) or a
// web page shared from another program. A click on the picture or the title follows the link.
class OverviewModelTitledNode : public OverviewModelNode {
public:
	OverviewModelTitledNode(const QString &id, int kind);
	~OverviewModelTitledNode() override;

	void paint(Painter &p, bool separator, bool over, bool selected, bool hideSender) override;
	QCursor cursorAt(QPoint pos) const override;
	void clickedAt(QPoint pos) override;
	bool fillContextMenu(PopupMenu *menu, QWidget *receiver, const OverviewMenuState &state) override;

	// Lays the title out for the row's width: cut to 60 characters, then shortened until it fits two
	// lines. Only when the width changed.
	void layoutTitle();
	const QString &shownTitle() const {
		return _shownTitle;
	}

	QString title;
	QString kindText;
	QString timeText;
	Image *image = nullptr; // the shared blank image until a picture is known
	std::shared_ptr<ITextLink> link;

private:
	QRect titleRect() const;
	int titleHeight() const;

	QString _shownTitle;
	int _titleWidth = 0;
};

class OverviewModelArticleNode final : public OverviewModelTitledNode {
public:
	explicit OverviewModelArticleNode(const QString &id) : OverviewModelTitledNode(id, OverviewNodeArticle) {
	}
};

class OverviewModelShareNode final : public OverviewModelTitledNode {
public:
	explicit OverviewModelShareNode(const QString &id) : OverviewModelTitledNode(id, OverviewNodeShare) {
	}
};

class OverviewModelNodeFactory {
public:
	explicit OverviewModelNodeFactory(Xmpp::Message *message) : message(message) {
	}
	virtual ~OverviewModelNodeFactory() = default;

	virtual OverviewModelNode *make(OverviewCategory category) = 0;

	Xmpp::Message *message = nullptr;
};

// The factory for a message's row; null for kinds that have no row and for a received
// burn-after-reading message.
std::unique_ptr<OverviewModelNodeFactory> createNodeFactory(Xmpp::Message *message);

// A row of a channel's article history entry (a JSON array of articles); null when it holds none.
OverviewModelNode *createArticleHistoryNode(const QString &entry);

// The icon of a file by its name's ending, and the icon of a row kind (1 voice, 2 picture, 3 text,
// 4 user, 5 group, other files otherwise); loaded once.
const QPixmap &overviewFileIcon(const QString &fileName);
QPixmap overviewKindIcon(int kind);

// A downloaded file's picture as an icon of size: null until it is decoded (on a pool thread, at that
// size), and for good when the file is no picture or is too large; overviewPictureEvents() tells
// when one came, for the rows to take it.
QPixmap overviewPictureIcon(const QString &path, const QSize &size, bool keepAspect);

class OverviewPictureEvents : public QObject {
	Q_OBJECT

signals:
	// A file's icon is decoded: the rows refresh theirs.
	void arrived();
};
OverviewPictureEvents *overviewPictureEvents();

// "who sent it" line of a file row: by direction, chat kind and list.
QString overviewSenderText(const Xmpp::Message *message, OverviewCategory category);
