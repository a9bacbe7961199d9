// The receive path of the XMPP stream: a recorded mix of real-sized stanzas fed in 1 KiB chunks,
// through the stream parser (framing and one light tree per element) and, as the floor, through a
// bare QXmlStreamReader pass over the same bytes. Counters: stanzas per second and bytes per second.
// The client's path hands each element to the extensions the client installs, in its order.

#include "XcClient.h"
#include "XcClientExtension.h"
#include "XcIq.h"
#include "XcLogger.h"
#include "XcMessage.h"
#include "XcPresence.h"
#include "XcStreamParser.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "storage/localdb.h"
#include "xmppdeployment.h"
#include "xmppiqmanager.h"
#include "xmppiqprotobuf.h"
#include "xmppmanager.h"
#include "xmppmessagemanager.h"
#include "xmppserver.h"
#include "xmppslices.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

#include "../inturns.h"

#include <ctime>
#include <limits>
#include <memory>

namespace {

constexpr int kChunk = 1024;

QByteArray base64Payload(int bytes, quint32 seed) {
	QRandomGenerator random(seed);
	QByteArray raw(bytes, Qt::Uninitialized);
	for (auto &c : raw) {
		c = char(random.bounded(256));
	}
	return raw.toBase64();
}

// A chat message of the service: body with the attachment text and about twenty properties.
QByteArray chatMessage(int n) {
	QByteArray properties;
	const char *names[] = { "type", "destroy", "time", "chattype", "id", "security", "with", "pexi",
		"im.msgtype", "timestamp", "source_device", "with_divice", "seqNo", "storage", "received", "at" };
	for (const auto name : names) {
		properties += "<property><name>message.prop." + QByteArray(name) + "</name><value>value-of-"
			+ QByteArray(name) + "-" + QByteArray::number(n) + "</value></property>";
	}
	return "<message from='u1002@test.local/desktop' to='u1001@test.local/desktop' type='chat' id='m"
		+ QByteArray::number(n) + "'><body>{\"text\":\"Meeting notes for the quarter &amp; the plan &lt;draft&gt; "
		+ QByteArray(180, 'x') + "\",\"kind\":\"text\"}</body><request xmlns='urn:xmpp:receipts'/>"
		"<properties xmlns='http://www.marbelo.com/xmlns/xmpp/properties'>" + properties + "</properties></message>";
}

QByteArray presence(int n) {
	return "<presence from='u" + QByteArray::number(2000 + n % 50) + "@test.local/desktop'><show>away</show>"
		"<status>In a meeting until four</status><priority>5</priority>"
		"<c xmlns='http://jabber.org/protocol/caps' hash='sha-1' node='http://desktop.pexi.chat/caps' ver='QgayPKawpkPSDYmwT/WM94uAlu0='/>"
		"<x xmlns='vcard-temp:x:update'><photo>01b87fcd030b72895ff8e88db57ec525450f000d</photo></x></presence>";
}

QByteArray serviceReply(int n) {
	return "<iq type='result' id='xc" + QByteArray::number(n) + "' from='test.local' to='u1001@test.local/desktop'>"
		"<mucvote xmlns='http://www.marbelo.com/protocol/xmpp/iq/mucvote#list'><result>"
		+ base64Payload(1500 + (n % 7) * 400, quint32(n)) + "</result></mucvote></iq>";
}

struct Transcript {
	QByteArray bytes;
	int stanzas = 0;
	QStringList replyIds; // of the service replies, which answer requests of the client's
};

// Header, then the mix (two messages, a presence, a service reply) until the size is reached.
Transcript makeTranscript(int megabytes) {
	Transcript result;
	result.bytes = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'"
		" id='bench' from='test.local' version='1.0'>";
	const auto target = megabytes * 1024 * 1024;
	for (int n = 0; result.bytes.size() < target; ++n) {
		switch (n % 4) {
		case 0:
		case 1: result.bytes += chatMessage(n); break;
		case 2: result.bytes += presence(n); break;
		default:
			result.bytes += serviceReply(n);
			result.replyIds.append(QStringLiteral("xc%1").arg(n));
			break;
		}
		++result.stanzas;
	}
	return result;
}

const Transcript &transcript(int megabytes) {
	static const Transcript one = makeTranscript(1);
	static const Transcript sixteen = makeTranscript(16);
	return megabytes == 1 ? one : sixteen;
}

void report(benchmark::State &state, const Transcript &data) {
	state.SetItemsProcessed(int64_t(state.iterations()) * data.stanzas);
	state.SetBytesProcessed(int64_t(state.iterations()) * data.bytes.size());
	// Milliseconds per MiB: the rate of (MiB / 1000), inverted.
	state.counters["ms_per_MiB"] = benchmark::Counter(
		double(state.iterations()) * (data.bytes.size() / 1048576.0) / 1000.0,
		benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Feeds the transcript in chunks through a new parser; calls onElement(parser) for each element.
// Returns the number of elements, -1 when the parser fails.
template <typename OnElement>
int feedElements(const Transcript &data, OnElement &&onElement, bool maskTraffic = false) {
	XcStreamParser parser;
	parser.setMaskTraffic(maskTraffic);
	int elements = 0;
	for (int at = 0; at < data.bytes.size(); at += kChunk) {
		parser.feed(data.bytes.mid(at, kChunk));
		for (auto event = parser.next(); event != XcStreamParser::Event::None; event = parser.next()) {
			if (event == XcStreamParser::Event::Element) {
				onElement(parser);
				++elements;
			} else if (event == XcStreamParser::Event::Error) {
				return -1;
			}
		}
	}
	return elements;
}

void BM_StreamParser(benchmark::State &state) {
	const auto &data = transcript(int(state.range(0)));
	for (auto _ : state) {
		const auto elements = feedElements(data, [](const XcStreamParser &) {});
		if (elements < 0) {
			state.SkipWithError("parse error");
			return;
		}
		if (elements != data.stanzas) {
			state.SkipWithError("element count differs");
			return;
		}
		benchmark::DoNotOptimize(elements);
	}
	report(state, data);
}

// The floor: tokenizing the same bytes, in the same chunks, with nothing built. Returns the number
// of elements, -1 when the reader fails.
int bareReaderPass(const Transcript &data) {
	QXmlStreamReader reader;
	int depth = 0;
	int elements = 0;
	for (int at = 0; at < data.bytes.size(); at += kChunk) {
		reader.addData(data.bytes.mid(at, kChunk));
		while (true) {
			const auto token = reader.readNext();
			if (token == QXmlStreamReader::StartElement) {
				if (++depth == 2) {
					++elements;
				}
			} else if (token == QXmlStreamReader::EndElement) {
				--depth;
			} else if (token == QXmlStreamReader::Invalid) {
				if (reader.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
					return -1;
				}
				break;
			}
		}
	}
	return elements;
}

void BM_BareXmlStreamReader(benchmark::State &state) {
	const auto &data = transcript(int(state.range(0)));
	for (auto _ : state) {
		const auto elements = bareReaderPass(data);
		if (elements < 0) {
			state.SkipWithError("reader error");
			return;
		}
		if (elements != data.stanzas) {
			state.SkipWithError("element count differs");
			return;
		}
		benchmark::DoNotOptimize(elements);
	}
	report(state, data);
}

// Reads each element into the stanza class the stream builds for it.
void readStanza(const XcNode &element) {
	const auto name = element.tagName();
	if (name == QLatin1String("message")) {
		XcMessage message;
		message.parse(element);
		benchmark::DoNotOptimize(message.body());
	} else if (name == QLatin1String("presence")) {
		XcPresence presence(XcPresence::Available);
		presence.parse(element);
	} else {
		XcIq iq(XcIq::Get);
		iq.parse(element);
	}
}

// withDom: a receiver also asks for each element's DOM tree, as the client's extensions did.
void parseWithStanzas(benchmark::State &state, bool withDom) {
	const auto &data = transcript(int(state.range(0)));
	for (auto _ : state) {
		const auto elements = feedElements(data, [&](const XcStreamParser &parser) {
			if (withDom) {
				benchmark::DoNotOptimize(parser.element().tagName());
			}
			readStanza(parser.node());
		});
		benchmark::DoNotOptimize(elements);
	}
	report(state, data);
}

// For scale: the parser plus the stanza classes the stream builds from each element.
void BM_StreamParserAndStanzas(benchmark::State &state) {
	parseWithStanzas(state, false);
}

// The same, with the DOM tree of every element built as well.
void BM_StreamParserStanzasAndDom(benchmark::State &state) {
	parseWithStanzas(state, true);
}

// The session manager's client, as the program sets it up: the library's own extensions, then the
// IQ, presence, message and push managers, over a real message database.
struct ClientSession {
	QTemporaryDir dir;
	XcClient *client = nullptr;
	int answered = 0;

	ClientSession() {
		cSetWorkingDir(dir.path() + '/');
		Xmpp::setServiceNamespacePrefix(QStringLiteral("http://www.marbelo.com"));
		Xmpp::setSelf(QStringLiteral("u1001"));
		Xmpp::setResource(QStringLiteral("desktop"));
		Xmpp::setXmppServer(Xmpp::XmppServer { QStringLiteral("test.local") });
		Local::DB::initDB(QStringLiteral("u1001@test.local"), QByteArray(32, 'k'));
		client = &Xmpp::xmppManager()->xmppClient();
		// The receive path's cost whole: a session hands a burst of answers over a slice each turn
		// of its event loop, which the passes here do not turn.
		Xmpp::SliceQueue::setSliceMs(std::numeric_limits<qint64>::max());
		auto &configuration = client->configuration();
		configuration.setUser(QStringLiteral("u1001"));
		configuration.setDomain(QStringLiteral("test.local"));
		configuration.setResource(QStringLiteral("desktop"));
	}

	// Every service reply of the transcript answers a pending request, as in a session.
	void sendRequests(const Transcript &data) {
		auto &requests = Xmpp::xmppManager()->iqRequestManager();
		for (const auto &id : data.replyIds) {
			const auto iq = new Xmpp::QueryGroupVoteList(QStringLiteral("g1"));
			iq->setId(id);
			iq->setTo(QStringLiteral("test.local"));
			requests.iqRequest(iq,
				Xmpp::typedReply<Xmpp::QueryGroupVoteList>([this](Xmpp::XmppResult, Xmpp::QueryGroupVoteList*) { ++answered; }),
				30, 1);
		}
	}

	// Returns once the message worker has read every chat message handed to it so far. The last
	// ones go to it as they do once the receiving thread is back in its event loop.
	void waitForWorker() {
		Xmpp::xmppManager()->messageRequestManager().handOverReceived();
		if (!probe) {
			const auto thread = Xmpp::xmppManager()->messageRequestManager().findChild<QThread*>();
			probe = std::make_unique<QObject>();
			probe->moveToThread(thread);
		}
		QMetaObject::invokeMethod(probe.get(), [] {}, Qt::BlockingQueuedConnection);
	}

	// What the worker's messages set off later on this thread (storing, notifying) is no part of
	// the receive path: dropped.
	void dropPosted() {
		QCoreApplication::removePostedEvents(nullptr);
	}

	std::unique_ptr<QObject> probe;
};

ClientSession &session() {
	static ClientSession one;
	return one;
}

// As XcClient hands an element to its extensions: in order, until one takes it. domFirst: every
// extension is given the element's DOM tree, as before extensions could refuse from the node.
bool offerToExtensions(const QList<XcClientExtension*> &extensions, const XcNode &node, bool domFirst) {
	if (domFirst) {
		const auto element = node.domElement();
		for (const auto extension : extensions) {
			if (extension->handleStanza(element)) {
				return true;
			}
		}
		return false;
	}
	for (const auto extension : extensions) {
		if (extension->handleStanza(node)) {
			return true;
		}
	}
	return false;
}

// How the traffic log gets each received element: not at all, from a second read of its bytes,
// from the parser's own read (as the client writes it), or that and written to the log's file
// as the session's logger writes it.
enum class TrafficLog { None, SecondRead, SameRead, SameReadToFile };

// The session's traffic log: a file logger, in a folder of its own; emptied before each pass.
XcLogger &fileLogger(bool empty) {
	static QTemporaryDir dir;
	static XcLogger logger;
	static const auto path = [] {
		const auto result = dir.path() + QStringLiteral("/xmpp.txt");
		logger.setLoggingType(XcLogger::FileLogging);
		logger.setMessageTypes(XcLogger::AnyMessage);
		logger.setLogFilePath(result);
		return result;
	}();
	if (empty) {
		logger.reopen();
		QFile::remove(path);
	}
	return logger;
}

// Sets a pass of the client's path up: what it answers and where its log goes.
void prepareClientPass(ClientSession &client, const Transcript &data, TrafficLog log) {
	client.dropPosted();
	client.answered = 0;
	client.sendRequests(data);
	if (log == TrafficLog::SameReadToFile) {
		fileLogger(true);
	}
}

// One pass of the client's path, until the message worker has read what it was handed. Whether
// every element came through and every service reply answered its request.
bool clientPass(ClientSession &client, const QList<XcClientExtension*> &extensions, const Transcript &data,
		bool domFirst, TrafficLog log) {
	const auto elements = feedElements(data, [&](const XcStreamParser &parser) {
		if (log == TrafficLog::SecondRead) {
			benchmark::DoNotOptimize(maskTrafficForLog(parser.elementBytes(), parser.streamHeader()));
		} else if (log == TrafficLog::SameRead) {
			benchmark::DoNotOptimize(parser.maskedTraffic());
		} else if (log == TrafficLog::SameReadToFile) {
			fileLogger(false).log(XcLogger::ReceivedMessage, parser.maskedTraffic());
		}
		const auto node = parser.node();
		// What no extension takes, the stream reads into its stanza class.
		if (!offerToExtensions(extensions, node, domFirst)) {
			readStanza(node);
		}
	}, log == TrafficLog::SameRead || log == TrafficLog::SameReadToFile);
	client.waitForWorker();
	return elements == data.stanzas && client.answered == data.replyIds.size();
}

constexpr auto kLostElement = "an element was lost, or a service reply not taken as its request's answer";

void parseForClient(benchmark::State &state, bool domFirst, TrafficLog log = TrafficLog::None) {
	const auto &data = transcript(int(state.range(0)));
	auto &client = session();
	const auto extensions = client.client->extensions();
	for (auto _ : state) {
		state.PauseTiming();
		prepareClientPass(client, data, log);
		state.ResumeTiming();
		if (!clientPass(client, extensions, data, domFirst, log)) {
			state.SkipWithError(kLostElement);
			return;
		}
	}
	client.dropPosted();
	report(state, data);
}

double cpuSeconds(bool wholeProcess) {
	timespec now = {};
	clock_gettime(wholeProcess ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_THREAD_CPUTIME_ID, &now);
	return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The client's path and its floor taken in turns (bench/inturns.h): measured one after the other,
// the floor alone moved from about 150 to 245 ms between runs, and each side by half within one.
// range(0) the transcript's MiB, range(1) 1 for the traffic log as sessions write it (from the
// parser's own read), range(2) 1 for the CPU of the whole process (the message worker's too) instead
// of the receiving thread's. Counters client_us and floor_us.
void BM_StreamParserInTurns(benchmark::State &state) {
	const auto &data = transcript(int(state.range(0)));
	const auto log = state.range(1) ? TrafficLog::SameRead : TrafficLog::None;
	const auto wholeProcess = state.range(2) != 0;
	auto &client = session();
	const auto extensions = client.client->extensions();
	BenchTurns::inTurns(state, [&] {
		prepareClientPass(client, data, log);
		const auto started = cpuSeconds(wholeProcess);
		const auto passed = clientPass(client, extensions, data, false, log);
		const auto seconds = cpuSeconds(wholeProcess) - started;
		if (!passed) {
			state.SkipWithError(kLostElement);
		}
		return seconds;
	}, [&] {
		const auto started = cpuSeconds(wholeProcess);
		const auto elements = bareReaderPass(data);
		const auto seconds = cpuSeconds(wholeProcess) - started;
		if (elements != data.stanzas) {
			state.SkipWithError("the bare reader failed or lost an element");
		}
		return seconds;
	}, "client", "floor");
	client.dropPosted();
}

// The client's path: the parser, the client's extensions (each element's DOM tree made only for
// the extensions that need it) and the stanza classes of what none takes. Each pass ends when the
// message worker has read the chat messages handed to it.
void BM_StreamParserClientPath(benchmark::State &state) {
	parseForClient(state, false);
}

// The client's path with its traffic log on, as every session runs: range(1) 0 writes the log
// from a second read of each element's bytes, 1 from the parser's own read, 2 that and into the
// log's file through the session's logger.
void BM_StreamParserClientPathLogged(benchmark::State &state) {
	const TrafficLog logs[] = { TrafficLog::SecondRead, TrafficLog::SameRead, TrafficLog::SameReadToFile };
	parseForClient(state, false, logs[state.range(1)]);
}

// The same with every element's DOM tree made and handed to the extensions.
void BM_StreamParserClientPathAllDom(benchmark::State &state) {
	parseForClient(state, true);
}

// Reading attributes of one element with range(0) attributes, one of them namespaced: what the
// message manager asks of a received message. The cost grows with the attributes, not their square.
void BM_AttributeLookup(benchmark::State &state) {
	const auto count = int(state.range(0));
	QByteArray element = "<message xmlns:p='urn:p' p:k='n' id='m'";
	for (int i = 0; i < count; ++i) {
		element += " a" + QByteArray::number(i) + "='" + QByteArray::number(i) + "'";
	}
	element += "/>";
	XcStreamParser parser;
	parser.setMaxAttributes(count + 8);
	parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
	parser.feed(element);
	if (parser.next() != XcStreamParser::Event::StreamOpened || parser.next() != XcStreamParser::Event::Element) {
		state.SkipWithError("parse error");
		return;
	}
	const auto node = parser.node();
	const auto last = QStringLiteral("a%1").arg(count - 1);
	const auto ns = QStringLiteral("urn:p");
	const auto k = QStringLiteral("k");
	const auto absent = QStringLiteral("absent");
	for (auto _ : state) {
		benchmark::DoNotOptimize(node.attribute(last));
		benchmark::DoNotOptimize(node.attribute(QLatin1String("id")));
		benchmark::DoNotOptimize(node.attributeNS(ns, k));
		benchmark::DoNotOptimize(node.hasAttribute(absent));
	}
	state.counters["attributes"] = count;
}

} // namespace

BENCHMARK(BM_StreamParser)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_BareXmlStreamReader)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_StreamParserAndStanzas)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_StreamParserStanzasAndDom)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(0.5);
// Each twice: CPU time of the receiving thread, and of the whole process (the message worker too).
BENCHMARK(BM_StreamParserClientPath)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_StreamParserClientPath)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(0.5)
	->MeasureProcessCPUTime();
BENCHMARK(BM_StreamParserClientPathLogged)->Args({ 16, 0 })->Args({ 16, 1 })->Args({ 16, 2 })
	->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_StreamParserClientPathLogged)->Args({ 16, 0 })->Args({ 16, 1 })->Args({ 16, 2 })
	->Unit(benchmark::kMillisecond)->MinTime(0.5)->MeasureProcessCPUTime();
BENCHMARK(BM_StreamParserClientPathAllDom)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_StreamParserClientPathAllDom)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(0.5)
	->MeasureProcessCPUTime();

BENCHMARK(BM_StreamParserInTurns)->Args({ 16, 0, 0 })->Args({ 16, 1, 0 })->Args({ 16, 0, 1 })->Args({ 16, 1, 1 })
	->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_AttributeLookup)->Arg(1000)->Arg(16000)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

int main(int argc, char **argv) {
	QCoreApplication app(argc, argv);
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
		return 1;
	}
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
