// The overview page and the photo viewer at size, each beside what Qt does bare:
// - the viewer's first full frame of a 4000 x 3000 JPEG against a QImageReader read plus a smooth
//   QImage::scaled to the same size (goal: within 1.2 times);
// - 10 000 file rows fed to the list in pages of 24 through its reply slot: the last pages against
//   the first ones (goal: at most twice), measured in one pass;
// - one screen of the list painted against a QListView over the same names (goal: within 3 times).
#include "../app/benchwidgets.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "overview/mediaview.h"
#include "overview/overviewinner.h"
#include "model/structs.h"

#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/animation.h"
#include "gui/scrollarea.h"
#include "model/images.h"
#include "storage/localdb.h"
#include "style/style.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QListView>
#include <QPainter>
#include <QStringListModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
constexpr int kRows = 10000;
constexpr int kPage = OverviewInner::kPageSize;
// Pages averaged at each end: one page is too short to time alone.
constexpr int kEdgePages = 5;
constexpr int kListWidth = 720;
constexpr int kListHeight = 900;

struct Setup {
	QTemporaryDir dir;
	QString jpeg;
	QString peer = QStringLiteral("u2");
	QVector<QPointer<Xmpp::Message>> messages; // newest first, as the pages come
	QStringList names;
};
Setup *TheSetup = nullptr;

void setUp() {
	TheSetup = new Setup();
	cSetWorkingDir(TheSetup->dir.path() + '/');
	Local::DB::initDB(QStringLiteral("u1@example.org"), QByteArray(32, 'k'));
	Xmpp::setSelf(QStringLiteral("u1"));
	Xmpp::setCustomerServerName(QStringLiteral("customerservice"));
	Xmpp::setXmppServer(Xmpp::XmppServer { QStringLiteral("example.org") });
	cSetSecurityMode(true);
	for (const char *id : { "u1", "u2" }) {
		Xmpp::User user(id);
		user.setNickname(QString::fromLatin1(id) + "-nick");
	}
	Xmpp::peerData()->setContacts({ "u2" }, false);

	// A photo with detail everywhere: a gradient under a fine pattern.
	QImage picture(4000, 3000, QImage::Format_RGB32);
	for (auto y = 0; y != picture.height(); ++y) {
		auto line = reinterpret_cast<QRgb*>(picture.scanLine(y));
		for (auto x = 0; x != picture.width(); ++x) {
			line[x] = qRgb((x * 255 / 4000) ^ (y & 15), (y * 255 / 3000) ^ (x & 31), ((x + y) * 3) & 0xff);
		}
	}
	TheSetup->jpeg = TheSetup->dir.filePath(QStringLiteral("photo.jpg"));
	picture.save(TheSetup->jpeg, "JPG", 90);

	const QStringList endings = { ".pdf", ".docx", ".xlsx", ".txt", ".zip", ".png", ".mp4", ".pptx" };
	const auto newest = QDateTime(QDate(2026, 3, 1), QTime(18, 0)).toMSecsSinceEpoch();
	for (auto n = 0; n != kRows; ++n) {
		auto message = new Xmpp::Message(QStringLiteral("file-%1").arg(n));
		message->setSaving(false);
		const auto name = QStringLiteral("quarterly report %1 draft%2").arg(n).arg(endings[n % endings.size()]);
		Xmpp::Attachment attachment;
		attachment.srcUri = QStringLiteral("https://files.example/%1/%2").arg(n).arg(name);
		attachment.size = 1000 + n * 37;
		message->setAttachment(attachment);
		message->setWith(TheSetup->peer);
		message->setSrc((n % 3) ? QStringLiteral("u2") : QStringLiteral("u1"));
		message->setDir((n % 3) ? Xmpp::Message::Recv : Xmpp::Message::Send);
		message->setType(Xmpp::Message::File);
		message->setChatType(Xmpp::Message::SingleChat);
		message->setSeqNo(kRows - n);
		// Two hours apart, newest first: a day row every twelve files.
		message->setTimestamp(QString::number(newest - qint64(n) * 2 * 3600 * 1000));
		Xmpp::messageData()->cacheMessage(TheSetup->peer, message);
		TheSetup->messages.append(message);
		TheSetup->names.append(name);
	}
}

// The viewer's first frame beside what Qt does bare for the same frame (read, smooth scale to fit,
// draw), both in each pass so that a busy machine weighs on both alike.
void BM_ViewerFirstFrame(benchmark::State &state) {
	MediaView viewer;
	viewer.setGeometry(0, 0, kScreenWidth, kScreenHeight);
	QImage frame(kScreenWidth, kScreenHeight, QImage::Format_ARGB32_Premultiplied);
	QElapsedTimer timer;
	double viewerNs = 0., floorNs = 0.;
	for (auto _ : state) {
		timer.start();
		PhotoData photo(QStringLiteral("bench-photo"));
		photo.full = ImageHandle(new LocalImage(TheSetup->jpeg, "JPG"));
		viewer.showSingleMsgPhoto(&photo);
		viewer.resize(kScreenWidth, kScreenHeight);
		viewer.render(&frame);
		viewerNs += timer.nsecsElapsed();
		viewer.hideViewer();
		delete photo.full.v();

		timer.start();
		QImageReader reader(TheSetup->jpeg);
		const auto image = reader.read();
		const auto scaled = image.scaled(kScreenWidth, kScreenHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
		QPainter p(&frame);
		p.drawImage((kScreenWidth - scaled.width()) / 2, (kScreenHeight - scaled.height()) / 2, scaled);
		p.end();
		floorNs += timer.nsecsElapsed();
	}
	const auto runs = double(state.iterations());
	state.counters["viewer_ms"] = viewerNs / runs / 1e6;
	state.counters["floor_ms"] = floorNs / runs / 1e6;
	state.counters["ratio"] = floorNs > 0. ? viewerNs / floorNs : 0.;
}
BENCHMARK(BM_ViewerFirstFrame)->Unit(benchmark::kMillisecond)->MinTime(2.);

struct ListView {
	ListView() {
		host.resize(kListWidth, kListHeight);
		scroll = new ScrollArea(&host, st::historyScroll, false);
		scroll->setGeometry(0, 0, kListWidth, kListHeight);
		list = new OverviewInner(nullptr, scroll, Xmpp::peerData()->peer(TheSetup->peer), 3, OverviewChatFiles);
		scroll->setWidget(list);
		list->fitWidth(kListWidth, 0, kListHeight);
		host.show();
	}
	~ListView() {
		delete list;
	}
	// One reply of the session: the list's own slot, matched by its id.
	void feed(int page) {
		const auto id = QStringLiteral("page-%1").arg(page);
		list->model(OverviewChatFiles)->setPendingRequest(id);
		const auto from = page * kPage;
		Xmpp::MessageRefs refs = TheSetup->messages.mid(from, kPage);
		list->onSessionFileQueryReceived(refs, qulonglong(kRows), QString(), id);
	}

	QWidget host;
	ScrollArea *scroll = nullptr;
	OverviewInner *list = nullptr;
};

// All 10 000 rows page by page; the counters compare the last pages with the first.
void BM_OverviewPages(benchmark::State &state) {
	const auto pages = (kRows + kPage - 1) / kPage;
	double first = 0., last = 0.;
	for (auto _ : state) {
		ListView view;
		QElapsedTimer timer;
		for (auto page = 0; page != pages; ++page) {
			timer.start();
			view.feed(page);
			const auto ns = double(timer.nsecsElapsed());
			if (page < kEdgePages) {
				first += ns;
			} else if (page >= pages - kEdgePages) {
				last += ns;
			}
		}
		benchmark::DoNotOptimize(view.list->height());
	}
	const auto runs = double(state.iterations()) * kEdgePages;
	state.counters["first_page_us"] = first / runs / 1e3;
	state.counters["last_page_us"] = last / runs / 1e3;
	state.counters["ratio"] = first > 0. ? last / first : 0.;
}
BENCHMARK(BM_OverviewPages)->Unit(benchmark::kMillisecond)->Iterations(3);

// Made once for the paint benchmark, dropped before the application goes.
std::unique_ptr<ListView> FilledList;

std::unique_ptr<ListView> &filledList() {
	auto &view = FilledList;
	if (!view) {
		view = std::make_unique<ListView>();
		for (auto page = 0; page * kPage < kRows; ++page) {
			view->feed(page);
		}
		view->scroll->scrollToY(view->scroll->maxScrollPosition() / 2);
	}
	return view;
}

// One screen of the full list from its middle, beside a plain QListView over the same names.
void BM_OverviewPaint(benchmark::State &state) {
	auto &view = filledList();
	QStringListModel model(TheSetup->names);
	QListView plain;
	plain.setModel(&model);
	plain.resize(kListWidth, kListHeight);
	plain.show();
	QCoreApplication::processEvents();
	plain.scrollTo(model.index(kRows / 2), QAbstractItemView::PositionAtTop);
	QImage frame(kListWidth, kListHeight, QImage::Format_ARGB32_Premultiplied);
	const auto visible = QRect(0, view->scroll->scrollPosition(), kListWidth, kListHeight);
	QElapsedTimer timer;
	double listNs = 0., plainNs = 0.;
	for (auto _ : state) {
		timer.start();
		view->list->render(&frame, QPoint(), QRegion(visible));
		listNs += timer.nsecsElapsed();
		timer.start();
		plain.viewport()->render(&frame);
		plainNs += timer.nsecsElapsed();
	}
	const auto runs = double(state.iterations());
	state.counters["list_ms"] = listNs / runs / 1e6;
	state.counters["qlistview_ms"] = plainNs / runs / 1e6;
	state.counters["ratio"] = plainNs > 0. ? listNs / plainNs : 0.;
	state.counters["rows"] = double(view->list->model(OverviewChatFiles)->count());
}
BENCHMARK(BM_OverviewPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	BenchWidgets::preferOffscreen();
	QApplication app(argc, argv);
	BenchWidgets::setUp();
	App::initMedia();
	cSetLang(0);
	setUp();
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	FilledList.reset();
	App::allHistories().clearAll();
	return 0;
}
