// The engine's reader of what Janus sends: the messages a meeting holds, and what a hostile or
// broken server might send instead, which is refused whole.

#include "avd/avd_janus.h"

#include <QTest>

using avdjanus::Kind;

namespace {

// JSON written with single quotes, which read more easily in the table.
QByteArray q(const char *text) {
	// Every single quote is swapped, so a row can't hold a real apostrophe. A quote inside a JSON
	// string is written \\' in the source: the backslash stays and the result is \", which JSON
	// reads as an escaped quote.
	return QByteArray(text).replace('\'', '"');
}

} // namespace

// Qt Test calls each private slot by itself, and runs a slot once for each row of the slot named
// like it with _data added. summary() is an ordinary private function, so it isn't run as a test.
class AvdJanusTest : public QObject {
	Q_OBJECT

private slots:
	// Refused rows leave the summary empty, since messages() returns before comparing it.
	void messages_data() {
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<bool>("taken");
		QTest::addColumn<QString>("expect"); // a summary of what was read

		// Opens two objects and stops where the value of data belongs. The text a row appends must
		// give that value and then close plugindata and the message, hence the }}} at the end of
		// most rows.
		const QByteArray videoroom = q("'plugindata':{'plugin':'janus.plugin.videoroom','data':");
		// The id needs more than 32 bits but is below 2^53, so even a reader that holds JSON
		// numbers as doubles keeps it exact.
		QTest::newRow("session created") << QByteArray(q("{'janus':'success','transaction':'1','data':{'id':4042879984951624}}"))
										 << true << "success id=4042879984951624";
		QTest::newRow("refused token")
			<< QByteArray(q("{'janus':'error','transaction':'3','error':{'code':403,'reason':'Unauthorized'}}")) << true
			<< "error code=403";
		// The publisher's display is JSON inside a JSON string. The expected text has no "display"
		// word: a member's own display must not set the message's hasDisplay.
		QTest::newRow("joined with members")
			<< (q("{'janus':'event','transaction':'2','sender':7,") + videoroom
				   + q("{'videoroom':'joined','room':'r1','id':'u1002','private_id':5,'publishers':[{'id':'u1003','display':'{\\'name\\':\\'Carol\\',\\'mic\\':true}','streams':[{'type':'audio','mid':'0'},{'type':'video','mid':'1'}]}],'attendees':[{'id':'u1001','display':'x'}]}}}"))
			<< true << "event joined room=r1 id=u1002 publishers=u1003:audio,video attendees=u1001";
		// Ids sent as numbers come out as text, 1234 as "1234", so both kinds of server fill the
		// same fields.
		QTest::newRow("numeric ids of another server")
			<< (q("{'janus':'event','sender':7,") + videoroom
				   + q("{'videoroom':'event','room':1234,'publishers':[{'id':5678,'display':'Dave','streams':[{'type':'video','mid':'1'}]}]}}}"))
			<< true << "event event room=1234 publishers=5678:video";
		QTest::newRow("display changed")
			<< (q("{'janus':'event','sender':7,") + videoroom + q("{'videoroom':'event','id':'u1002','display':'{\\'mic\\':true}'}}}"))
			<< true << "event event id=u1002 display";
		// Here leaving holds the word ok in place of a member's id, and it is passed on as it
		// came.
		QTest::newRow("kicked") << (q("{'janus':'event','sender':7,") + videoroom
									   + q("{'videoroom':'event','room':'r1','leaving':'ok','reason':'kicked'}}}"))
								<< true << "event event room=r1 leaving=ok reason=kicked";
		// An error inside the plugin's data leaves the kind at event; the code alone tells the
		// failure.
		QTest::newRow("error of the plugin")
			<< (q("{'janus':'event','transaction':'4','sender':7,") + videoroom
				   + q("{'videoroom':'event','error_code':436,'error':'User ID u1002 already exists'}}}"))
			<< true << "event event error=436";
		// Two braces close data and plugindata, so that jsep stands beside plugindata in the
		// message. The line end is sent as the escapes \r\n because JSON allows no raw control
		// characters in a string.
		QTest::newRow("offer") << (q("{'janus':'event','transaction':'5','sender':8,") + videoroom
									  + q("{'videoroom':'attached','room':'r1','streams':[{'type':'video','mid':'v','feed_id':'u1003'}]}},'jsep':{'type':'offer','sdp':'v=0\\r\\n'}}"))
							   << true << "event attached room=r1 streams=video:v offer";
		QTest::newRow("webrtcup") << QByteArray(q("{'janus':'webrtcup','session_id':1,'sender':8}")) << true << "webrtcup sender=8";

		QTest::newRow("not JSON") << QByteArray("{\"janus\":") << false << QString();
		// Valid JSON, but the top level has to be an object.
		QTest::newRow("an array") << QByteArray("[1,2]") << false << QString();
		QTest::newRow("no kind") << QByteArray(q("{'transaction':'1'}")) << false << QString();
		QTest::newRow("another plugin")
			<< QByteArray(q("{'janus':'event','plugindata':{'plugin':'janus.plugin.sip','data':{}}}")) << false << QString();
		// Differs from the accepted webrtcup row in the quotes round the 8: a sender must be a
		// number, while room and member ids may be either.
		QTest::newRow("sender a text") << QByteArray(q("{'janus':'webrtcup','sender':'8'}")) << false << QString();
		// The fourth brace closes joining, so the JSON is whole and the id of 40 characters is
		// what gets it refused.
		QTest::newRow("id too long") << (q("{'janus':'event',") + videoroom + q("{'videoroom':'event','joining':{'id':'")
											+ QByteArray(40, 'a') + q("'}}}}"))
									 << false << QString();
		// The quote is escaped, so this parses well and yields the id u1"2; the refusal comes from
		// the check of the id's characters.
		QTest::newRow("id with a quote") << (q("{'janus':'event',") + videoroom
												+ q("{'videoroom':'event','leaving':'u1\\'2'}}}"))
										 << false << QString();
		QTest::newRow("id with a space") << (q("{'janus':'event',") + videoroom
												+ q("{'videoroom':'event','unpublished':'u1 2'}}}"))
										 << false << QString();
		QTest::newRow("negative handle") << QByteArray(q("{'janus':'hangup','sender':-1}")) << false << QString();
		// Numeric ids are taken, but only whole ones.
		QTest::newRow("fractional id") << (q("{'janus':'event',") + videoroom + q("{'videoroom':'event','room':1.5}}}"))
									   << false << QString();
		// One member over the limit, u0 counted first. The list is built with real quotes as it
		// doesn't pass through q(). Going over refuses the message and doesn't cut the list short.
		QByteArray many = "[";
		for (auto i = 0; i != avdjanus::kMaxMembers + 1; ++i) {
			many += (i ? ",{\"id\":\"u" : "{\"id\":\"u") + QByteArray::number(i) + "\"}";
		}
		many += "]";
		QTest::newRow("more members than kept")
			<< (q("{'janus':'event',") + videoroom + q("{'videoroom':'event','publishers':") + many + "}}}") << false
			<< QString();
		// One bad member refuses the whole message; it isn't skipped with the rest kept.
		QTest::newRow("member without id")
			<< (q("{'janus':'event',") + videoroom + q("{'videoroom':'event','publishers':[{'display':'x'}]}}}"))
			<< false << QString();
		QTest::newRow("streams not a list")
			<< (q("{'janus':'event',") + videoroom + q("{'videoroom':'event','publishers':[{'id':'u1','streams':{}}]}}}"))
			<< false << QString();
		QTest::newRow("sdp not text") << QByteArray(q("{'janus':'event','jsep':{'type':'offer','sdp':5}}")) << false
									  << QString();
		// A pranswer is a real WebRTC description type, yet it isn't taken here.
		QTest::newRow("jsep of another kind")
			<< QByteArray(q("{'janus':'event','jsep':{'type':'pranswer','sdp':'v=0'}}")) << false << QString();
		QTest::newRow("sdp too long") << (q("{'janus':'event','jsep':{'type':'offer','sdp':'")
											 + QByteArray(avdjanus::kMaxSdpBytes + 1, 'a') + q("'}}"))
									  << false << QString();
		// The filler alone is as long as the limit, so the text around it takes the message over.
		QTest::newRow("message too long")
			<< (q("{'janus':'event','x':'") + QByteArray(avdjanus::kMaxMessageBytes, 'a') + q("'}")) << false << QString();
	}

	void messages() {
		QFETCH(QByteArray, bytes);
		QFETCH(bool, taken);
		QFETCH(QString, expect);
		avdjanus::Message message;
		std::string why;
		// why starts out empty, so finding text in it after a refusal shows that read() gave a
		// reason.
		const auto read = avdjanus::read(bytes, message, why);
		QCOMPARE(read, taken);
		if (!taken) {
			QVERIFY(!why.empty());
			return;
		}
		// The whole line is compared, so a field read by mistake fails the row just as a missing
		// one does.
		QCOMPARE(summary(message), expect);
	}

	// What a member's display tells: the plain name every client of Janus shows (this client's own
	// form, and other programs'), the JSON form of earlier versions, which told the microphone, and
	// the one of a join asking for its place, which names the join's tag and tells no microphone.
	void displays() {
		// The second argument is the member's id, which becomes the name when the display gives
		// none, as the checks of u1002 and u7 below show.
		const auto own = avdjanus::readDisplay(avdjanus::writeDisplay("鲍勃"), "u1002");
		QCOMPARE(QString::fromStdString(own.name), QStringLiteral("鲍勃"));
		QVERIFY(!own.toldMicrophone);
		QCOMPARE(avdjanus::writeDisplay("Bob"), std::string("Bob"));
		const auto earlier = avdjanus::readDisplay(q("{'name':'Carol','mic':true}").toStdString(), "u1003");
		QCOMPARE(earlier.name, std::string("Carol"));
		QVERIFY(earlier.toldMicrophone && earlier.microphone);
		// JSON without a name falls back to the id and still tells the microphone. toldMicrophone
		// keeps "told closed" apart from "not told", as microphone alone could not.
		const auto closed = avdjanus::readDisplay(q("{'mic':false}").toStdString(), "u1002");
		QCOMPARE(closed.name, std::string("u1002"));
		QVERIFY(closed.toldMicrophone && !closed.microphone);
		QCOMPARE(avdjanus::readDisplay("Dave", "5678").name, std::string("Dave"));
		QCOMPARE(avdjanus::readDisplay("", "u7").name, std::string("u7"));
		const auto asking = avdjanus::readDisplay(avdjanus::writeDisplay("鲍勃", "Ab12cd34EF56"), "u1002");
		QCOMPARE(QString::fromStdString(asking.name), QStringLiteral("鲍勃"));
		QCOMPARE(asking.place, std::string("Ab12cd34EF56"));
		QVERIFY(!asking.toldMicrophone);
		QVERIFY(own.place.empty() && earlier.place.empty());
		// A place with a space in it is dropped and left empty.
		QVERIFY(avdjanus::readDisplay(q("{'name':'Bob','place':'Ab 12'}").toStdString(), "u1002").place.empty());
	}

	// Whether a member's microphone is open, from its display and the streams it publishes.
	void microphones_data() {
		QTest::addColumn<QString>("display");
		QTest::addColumn<QStringList>("streams"); // type:description, "-" after the type: disabled
		// 1 is open, 0 closed, and -1 not known, when neither the display nor a stream tells.
		QTest::addColumn<int>("open");
		QTest::newRow("ours, open") << "Bob" << QStringList{ "audio:microphone on", "video:" } << 1;
		QTest::newRow("ours, closed") << "Bob" << QStringList{ "audio:microphone off", "video:microphone off" } << 0;
		// The state is read from the video's description as well, so a member with no audio stream
		// can still show an open microphone.
		QTest::newRow("ours, without sound") << "Bob" << QStringList{ "video:microphone on" } << 1;
		// With no state described, an enabled audio stream counts as open; the two rows after it,
		// without one, count as closed.
		QTest::newRow("another program sending sound") << "carol" << QStringList{ "video:", "audio:" } << 1;
		QTest::newRow("pictures only") << "carol" << QStringList{ "video:" } << 0;
		QTest::newRow("sound stream disabled") << "carol" << QStringList{ "audio-:" } << 0;
		QTest::newRow("ours, with the join's tag") << "Bob" << QStringList{ "audio:microphone off Ab12", "video:microphone off Ab12" } << 0;
		QTest::newRow("ours, open, with the join's tag") << "Bob" << QStringList{ "audio:microphone on Ab12" } << 1;
		QTest::newRow("a display changed alone") << "Bob" << QStringList() << -1;
		// The display and the stream disagree here, and the display wins.
		QTest::newRow("the earlier form tells") << "{\"name\":\"Bob\",\"mic\":false}"
			<< QStringList{ "audio:microphone on" } << 0;
	}
	void microphones() {
		QFETCH(QString, display);
		QFETCH(QStringList, streams);
		QFETCH(int, open);
		std::vector<avdjanus::Stream> list;
		for (const auto &entry : streams) {
			avdjanus::Stream stream;
			// "audio-:" gives the type "audio", disabled, with an empty description.
			// "audio:microphone off Ab12" gives "audio", enabled, and all that follows the first
			// colon as its description.
			const auto type = entry.section(':', 0, 0);
			stream.type = type.section('-', 0, 0).toStdString();
			stream.disabled = type.endsWith('-');
			stream.description = entry.section(':', 1).toStdString();
			list.push_back(stream);
		}
		QCOMPARE(avdjanus::microphoneOf(avdjanus::readDisplay(display.toStdString(), "u2"), list), open);
	}

	// The join's tag a member's streams carry after the microphone's state: read back as written,
	// and nothing from a description that only looks like one.
	void feedTags_data() {
		QTest::addColumn<QString>("description");
		QTest::addColumn<QString>("tag");
		QTest::newRow("written, open") << QString::fromStdString(avdjanus::streamDescription(true, "Ab12")) << "Ab12";
		QTest::newRow("written, closed") << QString::fromStdString(avdjanus::streamDescription(false, "Ab12")) << "Ab12";
		// From here on the descriptions are spelled out, which ties the reader to the exact words
		// and not just to what streamDescription() writes.
		QTest::newRow("without a tag") << "microphone on" << "";
		QTest::newRow("not letters and digits") << "microphone on Ab 12" << "";
		QTest::newRow("too long") << QString("microphone on ") + QString(33, 'a') << "";
		// Ab12 would do as a tag, but it counts only after a microphone state.
		QTest::newRow("another program's") << "camera Ab12" << "";
	}
	void feedTags() {
		QFETCH(QString, description);
		QFETCH(QString, tag);
		avdjanus::Stream stream;
		stream.type = "audio";
		stream.description = description.toStdString();
		QCOMPARE(QString::fromStdString(avdjanus::feedTagOf({stream})), tag);
	}

	// The sound's mid in the engine's offer, whose description carries the microphone's state.
	void mids() {
		// The video comes first and another attribute precedes the sound's mid, so a search that
		// took the first a=mid line would answer video0 for audio.
		const std::string offer = "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video0\r\n"
								  "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=sendonly\r\na=mid:audio1\r\n";
		QCOMPARE(avdjanus::midOf(offer, "audio"), std::string("audio1"));
		QCOMPARE(avdjanus::midOf(offer, "video"), std::string("video0"));
		// With no section of the asked kind the answer is empty, not the mid of another section.
		QCOMPARE(avdjanus::midOf("v=0\r\nm=video 9 X 96\r\na=mid:0\r\n", "audio"), std::string());
		QCOMPARE(avdjanus::midOf("", "audio"), std::string());
	}

	// A room's secret is the same for every holder of its pin, and another for another room or pin;
	// a room without a pin has one drawn afresh.
	void roomSecrets() {
		const auto secret = avdjanus::roomSecret("Pin8charsLong01", "r1");
		QCOMPARE(secret.size(), size_t(32));
		QCOMPARE(avdjanus::roomSecret("Pin8charsLong01", "r1"), secret);
		// The rooms and the pins differ in their last character alone, so each must count in full.
		QVERIFY(avdjanus::roomSecret("Pin8charsLong01", "r2") != secret);
		QVERIFY(avdjanus::roomSecret("Pin8charsLong02", "r1") != secret);
		const auto drawn = avdjanus::randomSecret();
		QCOMPARE(drawn.size(), size_t(32));
		QVERIFY(drawn.find_first_not_of("0123456789abcdef") == std::string::npos);
		QVERIFY(avdjanus::randomSecret() != drawn);
		// Janus's signed token: data, then the signature; the secret is not in it.
		const auto token = avdjanus::signedToken("meeting-secret", 1700000000);
		// rfind from position 0 can match only at the start, which makes this a prefix test. The
		// number passed in must stand first, unchanged.
		QVERIFY(token.rfind("1700000000,janus,janus.plugin.videoroom:", 0) == 0);
		QVERIFY(token.find("meeting-secret") == std::string::npos);
	}

private:
	// Puts the fields in a fixed order, which the expected texts must follow. Empty or zero fields
	// add no word.
	static QString summary(const avdjanus::Message &m) {
		QStringList parts;
		switch (m.kind) {
		case Kind::Success: parts << "success"; break;
		case Kind::Error: parts << "error"; break;
		case Kind::Event: parts << "event"; break;
		case Kind::WebrtcUp: parts << "webrtcup"; break;
		default: parts << "other"; break;
		}
		if (m.dataId) {
			parts << "id=" + QString::number(m.dataId);
		}
		if (m.kind == Kind::Error) {
			parts << "code=" + QString::number(m.errorCode);
		}
		// The sender is printed for this kind alone, so the event rows that carry a sender don't
		// check its value.
		if (m.kind == Kind::WebrtcUp) {
			parts << "sender=" + QString::number(m.sender);
		}
		if (!m.videoroom.empty()) {
			parts << QString::fromStdString(m.videoroom);
		}
		// A code from the plugin prints as error=436, one from Janus itself as code=403; testing
		// m.plugin keeps the second from being printed twice.
		if (m.plugin && m.errorCode) {
			parts << "error=" + QString::number(m.errorCode);
		}
		if (!m.room.empty()) {
			parts << "room=" + QString::fromStdString(m.room);
		}
		if (!m.id.empty()) {
			parts << "id=" + QString::fromStdString(m.id);
		}
		// With streams, a member reads u1003:audio,video; without, just u1001. Members are parted
		// by spaces and types by commas.
		const auto members = [](const std::vector<avdjanus::Member> &list, bool streams) {
			QStringList result;
			for (const auto &member : list) {
				auto text = QString::fromStdString(member.id);
				if (streams) {
					QStringList types;
					for (const auto &stream : member.streams) {
						types << QString::fromStdString(stream.type);
					}
					text += ":" + types.join(',');
				}
				result << text;
			}
			return result.join(' ');
		};
		if (!m.publishers.empty()) {
			parts << "publishers=" + members(m.publishers, true);
		}
		if (!m.attendees.empty()) {
			parts << "attendees=" + members(m.attendees, false);
		}
		if (!m.leaving.empty()) {
			parts << "leaving=" + QString::fromStdString(m.leaving);
		}
		if (!m.reason.empty()) {
			parts << "reason=" + QString::fromStdString(m.reason);
		}
		// Tells only that a display came, not what it says; displays() checks how the text is
		// read.
		if (m.hasDisplay) {
			parts << "display";
		}
		if (!m.streams.empty()) {
			QStringList streams;
			for (const auto &stream : m.streams) {
				streams << QString::fromStdString(stream.type + ":" + stream.mid);
			}
			parts << "streams=" + streams.join(',');
		}
		if (!m.jsepType.empty()) {
			parts << QString::fromStdString(m.jsepType);
		}
		return parts.join(' ');
	}
};

// Runs without a GUI application, so no display is needed. The class is declared in a .cpp file,
// so its moc output has to be included here.
QTEST_GUILESS_MAIN(AvdJanusTest)
#include "tst_avdjanus.moc"
