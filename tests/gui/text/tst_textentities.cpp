// The entity finder and the text preparation over tables of texts.
#include "gui/text/text_commands.h"
#include "gui/text/text_entity.h"
#include "gui/text/text_utilities.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// A type without a case here comes out as "?", so a kind of entity the tables don't know fails the
// comparison instead of vanishing from it.
QString typeName(int32 type) {
	switch (type) {
	case EntityUrl: return QStringLiteral("url");
	case EntityCustomUrl: return QStringLiteral("custom");
	case EntityEmail: return QStringLiteral("email");
	case EntityHashtag: return QStringLiteral("hashtag");
	case EntityMention: return QStringLiteral("mention");
	case EntityBotCommand: return QStringLiteral("bot");
	case EntityBold: return QStringLiteral("bold");
	case EntityItalic: return QStringLiteral("italic");
	case EntityCode: return QStringLiteral("code");
	case EntityPre: return QStringLiteral("pre");
	}
	return QStringLiteral("?");
}

// "type(covered text)" for each entity, joined by spaces.
QString describe(const QString &text, const TextEntities &entities) {
	QStringList parts;
	for (const auto &entity : entities) {
		// Offsets and lengths count UTF-16 units in the text as the finder left it, so a caller
		// must pass the text after the search. A code entity at 2 with length 3 over "a b c d"
		// gives "code(b c)".
		parts.push_back(typeName(entity.type) + '(' + text.mid(entity.offset, entity.length) + ')');
	}
	return parts.join(' ');
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not run by itself:
// it fills the table for the slot named before the suffix, which then runs once per row.
class TextEntitiesTest : public QObject {
	Q_OBJECT

private slots:
	// The flags switch kinds of search on, as the rows show: 0x08 mentions, 0x10 hashtags, 0x20
	// bot commands. Links and e-mail addresses are found with no flag at all. The column types
	// must match the QFETCH types in findsEntities().
	void findsEntities_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<int>("flags");
		QTest::addColumn<QString>("expected");

		// The monospace flag, 0x40, is left out because findsEntities() also checks that the text
		// comes back unchanged, and that search takes backticks out.
		const auto all = 0x08 | 0x10 | 0x20;
		QTest::newRow("sentence end") << "visit example.com." << 0 << "url(example.com)";
		QTest::newRow("punctuation run") << "is it example.com?!" << 0 << "url(example.com)";
		QTest::newRow("path and query") << "see example.com/path?x=1&y=2 now" << 0 << "url(example.com/path?x=1&y=2)";
		QTest::newRow("port") << "host example.com:8080/a" << 0 << "url(example.com:8080/a)";
		// Brackets are paired from inside the link: the first closing one matches the one before
		// "bar" and is kept, the second has its partner before the link and ends it.
		QTest::newRow("paired brackets") << "(see example.com/wiki/Foo_(bar))" << 0 << "url(example.com/wiki/Foo_(bar))";
		// The square bracket does not close the round one, so the link is cut back to before the
		// opening bracket, not to before the mismatch.
		QTest::newRow("mismatched brackets") << "example.com/a(b]c" << 0 << "url(example.com/a)";
		QTest::newRow("inner dot") << "example.com/a.b/c" << 0 << "url(example.com/a.b/c)";
		// A mark that runs straight into a letter makes the domain part of a longer word and it is
		// refused, while in "example.com?!" the marks end the word and are merely left off.
		QTest::newRow("bang and letter") << "example.com!a" << 0 << "";
		QTest::newRow("capitals") << "GO TO EXAMPLE.COM NOW" << 0 << "url(EXAMPLE.COM)";
		// Without a scheme the top domain must be a known one; the next row shows that a known
		// scheme lifts this condition.
		QTest::newRow("unknown domain") << "example.zzz" << 0 << "";
		QTest::newRow("unknown domain, scheme") << "http://example.zzz/x" << 0 << "url(http://example.zzz/x)";
		QTest::newRow("host without dot") << "http://localhost:8080/x y" << 0 << "url(http://localhost:8080/x)";
		// An unknown scheme refuses the whole candidate: example.com is not picked out of it as a
		// plain domain.
		QTest::newRow("unknown scheme") << "abc://example.com/x" << 0 << "";
		// A bare address has no top domain: a link only with its scheme.
		QTest::newRow("address") << "see 10.0.0.1 now" << 0 << "";
		QTest::newRow("address, scheme, port, path") << "at http://192.168.1.20:8080/a?b=1 ok" << 0
			<< "url(http://192.168.1.20:8080/a?b=1)";
		QTest::newRow("address with a path") << "10.1.2.3/files x" << 0 << "";
		QTest::newRow("address, sentence end") << "go to 172.16.0.9." << 0 << "";
		QTest::newRow("not an address, five parts") << "1.2.3.4.5" << 0 << "";
		QTest::newRow("not an address, octet too big") << "10.0.0.256" << 0 << "";
		QTest::newRow("not an address, glued") << "v1.2.3.4" << 0 << "";
		QTest::newRow("cyrillic domain") << QString::fromUtf8("сайт.рф") << 0 << QString::fromUtf8("url(сайт.рф)");
		QTest::newRow("email") << "mail john.doe@example.org please" << 0 << "email(john.doe@example.org)";
		QTest::newRow("email unknown domain") << "a@b.zzz" << 0 << "email(a@b.zzz)";
		// A space or a line break between the name and the at sign rules out an e-mail address,
		// and the domain after the sign is then a link of its own.
		QTest::newRow("spaced at") << "john @example.com" << 0 << "url(example.com)";
		QTest::newRow("name on the line before") << "john\n@example.com" << 0 << "url(example.com)";
		QTest::newRow("at domain, no mentions") << "@example.com" << 0 << "url(example.com)";
		// The same text as in the row above: with mentions on, the mention takes the at sign and
		// the domain together, and no link is reported beside it.
		QTest::newRow("at domain, mentions") << "@example.com" << 0x08 << "mention(@example.com)";
		QTest::newRow("mention end") << "hi @john" << 0x08 << "mention(@john)";
		QTest::newRow("mention start") << "@john hi" << 0x08 << "mention(@john)";
		// A name can't begin with a digit, and the refused candidate does not end the search: the
		// later one is still found.
		QTest::newRow("mention digit first") << "@1abc and @ok" << 0x08 << "mention(@ok)";
		QTest::newRow("mention punctuation last") << "@abc. x" << 0x08 << "";
		QTest::newRow("mention glued") << "a@john" << 0x08 << "";
		QTest::newRow("topic") << "#topic rest" << 0x10 << "hashtag(#topic)";
		// A hashtag counts at the very start of the text, and as the next row shows, it also needs
		// something after it.
		QTest::newRow("topic later") << "x #topic rest" << 0x10 << "";
		QTest::newRow("topic alone") << "#topic" << 0x10 << "";
		QTest::newRow("topic too long") << "#" + QString(101, 'a') + " x" << 0x10 << "";
		QTest::newRow("bot with name") << "/start@mybot1 go" << 0x20 << "bot(/start@mybot1)";
		// A three-letter name after the at sign is not accepted as a bot's, so the entity shrinks
		// to the bare command instead of being dropped.
		QTest::newRow("bot short name") << "/start@bot go" << 0x20 << "bot(/start)";
		QTest::newRow("bot too long") << "/" + QString(65, 'a') << 0x20 << "";
		QTest::newRow("bot at end") << "try /help" << 0x20 << "bot(/help)";
		QTest::newRow("bot before an emoji") << QStringLiteral("/start\U0001F600 see example.com") << 0x20
			<< "bot(/start) url(example.com)";
		QTest::newRow("mixed") << "@ann see example.com/x and /cmd" << all
			<< "mention(@ann) url(example.com/x) bot(/cmd)";
		// A link ends where an override or isolate starts: what follows is shown turned around.
		QTest::newRow("override in a path") << QStringLiteral("get www.example.com/\u202Efdp.exe now") << 0
			<< "url(www.example.com/)";
		// The override ends the first link, which its scheme carries although "exa" has no dot.
		// The search goes on behind the override, where "mple.com" is a domain in its own right.
		QTest::newRow("override in a host") << QStringLiteral("http://exa\u202Dmple.com/x") << 0
			<< "url(http://exa) url(mple.com/x)";
		QTest::newRow("isolate in a path") << QStringLiteral("example.com/a\u2067b") << 0 << "url(example.com/a)";
		QTest::newRow("pop isolate in a path") << QStringLiteral("example.com/a\u2069b") << 0 << "url(example.com/a)";
		QTest::newRow("right-to-left mark stays") << QStringLiteral("example.com/a\u200Fb") << 0
			<< QStringLiteral("url(example.com/a\u200Fb)");
		QTest::newRow("empty") << "" << all << "";
	}

	void findsEntities() {
		QFETCH(QString, text);
		QFETCH(int, flags);
		QFETCH(QString, expected);
		// The finder takes the text by reference and may rewrite it, so it gets a copy, and the
		// original is kept to show that nothing changed with these flags.
		auto copy = text;
		const auto entities = findTextEntities(copy, flags, false);
		QCOMPARE(copy, text);
		QCOMPARE(describe(copy, entities), expected);
		// Entities must lie inside the text and come in order without overlap. One may begin
		// exactly where the one before ended, hence the comparison with "or equal".
		for (auto i = 0; i < entities.size(); ++i) {
			QVERIFY(entities[i].offset >= 0 && entities[i].offset + entities[i].length <= copy.size());
			if (i > 0) {
				QVERIFY(entities[i].offset >= entities[i - 1].offset + entities[i - 1].length);
			}
		}
	}

	// Texts where candidates of several kinds follow, overlap or are refused one after another: the
	// finder keeps each expression's next match between entities and must find what it found when
	// it searched everything again after each one.
	void findsMixedTexts_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<int>("flags");
		QTest::addColumn<QString>("expected");

		QTest::newRow("links in a row") << QStringLiteral("a.com b.org/x c.net?q=1 d.ru.") << 0x00
			<< QStringLiteral("url(a.com) url(b.org/x) url(c.net?q=1) url(d.ru)");
		QTest::newRow("unknown domains between links") << QStringLiteral("a.zzz b.com c.zzz/x d.org e.qqq") << 0x00
			<< QStringLiteral("url(b.com) url(d.org)");
		QTest::newRow("schemes between plain links")
			<< QStringLiteral("x.com http://y.zzz/p z.org ftp://w.qqq abc://v.com u.net") << 0x00
			<< QStringLiteral("url(x.com) url(http://y.zzz/p) url(z.org) url(ftp://w.qqq) url(u.net)");
		QTest::newRow("addresses between names") << QStringLiteral("1.2.3.4 a.com 10.0.0.256 b.org 192.168.0.1:80/x") << 0x00
			<< QStringLiteral("url(a.com) url(b.org)");
		QTest::newRow("e-mail after rejected domains") << QStringLiteral("a.zzz b.zzz name@c.zzz d.com") << 0x00
			<< QStringLiteral("email(name@c.zzz) url(d.com)");
		QTest::newRow("e-mail after a link") << QStringLiteral("see a.com and john@b.org") << 0x00
			<< QStringLiteral("url(a.com) email(john@b.org)");
		QTest::newRow("name before the at cut by a link") << QStringLiteral("a.com/john@b.org x") << 0x00
			<< QStringLiteral("url(a.com/john@b.org)");
		QTest::newRow("spaced at after a link") << QStringLiteral("a.com john @b.org") << 0x00
			<< QStringLiteral("url(a.com) url(b.org)");
		// The first two domains run through a mark into a letter and are refused; the last one is
		// followed by the end of the text.
		QTest::newRow("a word of domains") << QStringLiteral("a.com!b.com!c.com") << 0x00
			<< QStringLiteral("url(c.com)");
		QTest::newRow("domains in unclosed brackets") << QStringLiteral("a.com(b.com(c.com(d.com") << 0x00
			<< QStringLiteral("url(d.com)");
		// The mismatched pairs after a.com and c.com cut those links back to the host. The pair
		// after b.com closes properly but is glued to the host without a slash, and that refuses
		// the domain.
		QTest::newRow("bracket closed by another kind") << QStringLiteral("a.com(x] b.com(y) c.com[z)") << 0x00
			<< QStringLiteral("url(a.com) url(c.com)");
		QTest::newRow("nested brackets") << QStringLiteral("a.com/(b[c]{d}) e.com/(f]") << 0x00
			<< QStringLiteral("url(a.com/(b[c]{d})) url(e.com/)");
		QTest::newRow("punctuation inside and after") << QStringLiteral("a.com/x.y,z!! b.com?!") << 0x00
			<< QStringLiteral("url(a.com/x.y,z) url(b.com)");
		QTest::newRow("mentions between links") << QStringLiteral("@ann a.com @bob b.org/x @1x @carl.") << 0x08
			<< QStringLiteral("mention(@ann) url(a.com) mention(@bob) url(b.org/x)");
		// A mention candidate inside a path must give way to the link around it, and the kept
		// match must not come back once the link has ended.
		QTest::newRow("mention inside a link") << QStringLiteral("a.co/-@x) b.co/-@y)") << 0x08
			<< QStringLiteral("url(a.co/-@x) url(b.co/-@y)");
		QTest::newRow("mention after an invalid one") << QStringLiteral("@a. @b- @c") << 0x08
			<< QStringLiteral("mention(@c)");
		QTest::newRow("mention then domain") << QStringLiteral("@ann.com x @b") << 0x08
			<< QStringLiteral("mention(@ann.com) mention(@b)");
		QTest::newRow("topic and links") << QStringLiteral("#topic a.com #later b.com") << 0x10
			<< QStringLiteral("hashtag(#topic) url(a.com) url(b.com)");
		QTest::newRow("bot commands and links") << QStringLiteral("/start a.com /help@somebot b.org /x@ab") << 0x20
			<< QStringLiteral("bot(/start) url(a.com) bot(/help@somebot) url(b.org) bot(/x)");
		// 0x28 is mentions and bot commands without hashtags, so "#no" stays plain text.
		QTest::newRow("every kind") << QStringLiteral("@ann /cmd a.com #no x@y.com /c@longbot") << 0x28
			<< QStringLiteral("mention(@ann) bot(/cmd) url(a.com) email(x@y.com) bot(/c@longbot)");
		QTest::newRow("code between links") << QStringLiteral("a.com `b.com` c.com `d` e.com") << 0x40
			<< QStringLiteral("url(a.com) code(b.com) url(c.com) code(d) url(e.com)");
		// The first backtick opens the code. Those before b and c have a letter right behind them
		// and can't close it; the one after c is followed by a space and does. The fences go and
		// the inner backticks stay.
		QTest::newRow("unclosed code then a closed one") << QStringLiteral("(`a (`b `c` d.com") << 0x40
			<< QStringLiteral("code(a (`b `c) url(d.com)");
		QTest::newRow("code on two lines") << QStringLiteral("`a\nb` `c` x.com") << 0x40
			<< QStringLiteral("code(c) url(x.com)");
		QTest::newRow("block between links") << QStringLiteral("a.com ```b.com``` c.com") << 0x40
			<< QStringLiteral("url(a.com) pre(b.com) url(c.com)");
		// The three backticks find no closing fence, so the first of them opens inline code
		// instead. It runs to the backtick after b and keeps the other two as its content.
		QTest::newRow("unclosed block then code") << QStringLiteral("(```a `b` c.com") << 0x40
			<< QStringLiteral("code(``a `b) url(c.com)");
		QTest::newRow("block across lines") << QStringLiteral("x ```\nline a.com\n``` y.com") << 0x40
			<< QStringLiteral("pre(line a.com) url(y.com)");
		QTest::newRow("four backticks") << QStringLiteral("````a```` b.com") << 0x40
			<< QStringLiteral("pre(a) url(b.com)");
		// A fence can't open right after a letter, nor close right before one. The second backtick
		// follows a backtick, so it opens; the first one after b is followed by a backtick, so it
		// closes. Between them lie one backtick and b.
		QTest::newRow("fences glued to words") << QStringLiteral("a```b```c d.com") << 0x40
			<< QStringLiteral("code(`b) url(d.com)");
		QTest::newRow("all flags") << QStringLiteral("@ann `code` a.com/x #t /cmd@somebot1 mail@x.org ```pre```") << 0x78
			<< QStringLiteral("mention(@ann) code(code) url(a.com/x) bot(/cmd@somebot1) email(mail@x.org) pre(pre)");
	}

	void findsMixedTexts() {
		QFETCH(QString, text);
		QFETCH(int, flags);
		QFETCH(QString, expected);
		const auto entities = findTextEntities(text, flags, false);
		QCOMPARE(describe(text, entities), expected);
	}

	// Shapes a contact may send 400 KB of, each of which cost the square of its length: a search
	// from every entity or refused candidate to the end of the text or line (the unclosed fences
	// without the expression compiler only).
	void staysLinear_data() {
		QTest::addColumn<QString>("shape");
		QTest::addColumn<QString>("tail");
		QTest::addColumn<int>("flags");
		QTest::addColumn<int>("entities"); // in the whole text

		QTest::newRow("links") << "w1234.com " << "" << 0x78 << 40000;
		QTest::newRow("scheme links") << "http://a.zz/ " << "" << 0x78 << 30770;
		QTest::newRow("unknown domains") << "a.zzz " << "b.com" << 0x78 << 1;
		// Each domain but the last runs through its mark into a letter and is refused. The last
		// mark ends the text, so a single link is left.
		QTest::newRow("domains glued by punctuation") << "a.com!b.com!" << "" << 0x78 << 1;
		QTest::newRow("domains in unclosed brackets") << "a.com(" << "" << 0x78 << 0;
		QTest::newRow("links cut by a bracket, mentions after") << "a.co/-@x)" << "" << 0x78 << 44445;
		QTest::newRow("spaced at before unknown domains") << "a @b.zzz " << "" << 0 << 0;
		QTest::newRow("invalid mentions") << "@a. " << "@b" << 0x78 << 1;
		QTest::newRow("code never closed") << "(`a" << "\n`b`" << 0x78 << 1;
		QTest::newRow("blocks never closed") << "(```a\n" << "" << 0x78 << 0;
	}

	void staysLinear() {
		QFETCH(QString, shape);
		QFETCH(QString, tail);
		QFETCH(int, flags);
		QFETCH(int, entities);
		QString text;
		text.reserve(400000 + shape.size() + tail.size());
		while (text.size() < 400000) {
			text += shape;
		}
		text += tail;
		// The clock starts after the text is built and is read before the comparisons, so that the
		// time is the finder's alone.
		QElapsedTimer timer;
		timer.start();
		const auto found = findTextEntities(text, flags, false);
		const auto elapsed = timer.elapsed();
		QCOMPARE(found.size(), entities);
		// Linear, this takes well under a second even here; the square took minutes. The bound is
		// the native one, grown under the emulator.
		QVERIFY2(elapsed < TestSupport::scaledMs(8000), qPrintable(QString::number(elapsed)));
	}

	void rewritesMonospace_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("rewritten");
		QTest::addColumn<QString>("expected");

		QTest::newRow("only a block") << "```code```" << "code" << "pre(code)";
		QTest::newRow("four backticks") << "````code````" << "code" << "pre(code)";
		QTest::newRow("inline code") << "a `b c` d" << "a b c d" << "code(b c)";
		// A block gets lines of its own: the space on either side of the fences turns into a line
		// break. In the row below the breaks are already there and are not doubled.
		QTest::newRow("block after word") << "word ```block``` next" << "word\nblock\nnext" << "pre(block)";
		QTest::newRow("block with inner newlines") << "x\n```\nline1\nline2\n```\ny" << "x\nline1\nline2\ny" << "pre(line1\nline2)";
		// Text inside code is not searched for links: the code entity stands alone.
		QTest::newRow("link inside code") << "`example.com`" << "example.com" << "code(example.com)";
		QTest::newRow("link before code") << "see example.com `x`" << "see example.com x" << "url(example.com) code(x)";
		QTest::newRow("glued backticks") << "a`b`c" << "a`b`c" << "";
		QTest::newRow("unclosed") << "a `b c" << "a `b c" << "";
	}

	void rewritesMonospace() {
		QFETCH(QString, text);
		QFETCH(QString, rewritten);
		QFETCH(QString, expected);
		// With 0x40 the fences are taken out of the text itself and the entities refer to the
		// result. In "see example.com `x`" the x stands at 17 before the search, and the code
		// entity has it at 16.
		const auto entities = findTextEntities(text, 0x40, false);
		QCOMPARE(text, rewritten);
		QCOMPARE(describe(text, entities), expected);
	}

	void skipsCandidatesInsideCommands() {
		const auto url = QStringLiteral("http://example.com/inside");
		auto rich = inlineUrlStart(url) + QStringLiteral("click") + inlineLinkEnd() + QStringLiteral(" and example.org");
		const auto original = rich;
		// The last argument says that the text may hold inline commands. The finder then steps
		// over a command as a whole, so the address inside the link command is no candidate, while
		// the plain domain behind it is.
		auto entities = findTextEntities(rich, 0x08 | 0x40, true);
		QCOMPARE(rich, original);
		QCOMPARE(describe(rich, entities), QStringLiteral("url(example.org)"));

		// The same characters in a plain text are ordinary text.
		entities = findTextEntities(rich, 0, false);
		QCOMPARE(describe(rich, entities), QStringLiteral("url(http://example.com/inside) url(example.org)"));
	}

	void linkSetsHashNames() {
		fillLinkSets();
		// The sizes are those of sets of hashes: two names with the same hash would count once, so
		// the number also shows that no name hides another. A change to the lists changes these
		// numbers.
		QCOMPARE(topDomains().size(), 317);
		QCOMPARE(linkSchemes().size(), 5);
		// The hash runs over the UTF-16 units, low byte first. The length is given because the
		// bytes hold zeros, at the first of which a plain string would end.
		const QByteArray bytes("c\0o\0m\0", 6);
		QCOMPARE(linkNameHash(QStringLiteral("com")), int32(crc32Hash(bytes.constData(), uint32(bytes.size()))));
		QVERIFY(topDomains().contains(linkNameHash(QString::fromUtf8("рф"))));
		QVERIFY(!topDomains().contains(linkNameHash(QStringLiteral("gb"))));
		QVERIFY(linkSchemes().contains(linkNameHash(QStringLiteral("mv"))));
	}

	void preparesTexts() {
		TextEntities entities;
		auto text = parseTextEntities(QStringLiteral("  \tsee\r example.com/x\x01 "), entities, 0x08 | 0x10 | 0x20 | 0x40);
		// The leading blanks go, the carriage return is dropped, and the control character at the
		// end becomes a space that is trimmed with the rest.
		QCOMPARE(text, QStringLiteral("see example.com/x"));
		QCOMPARE(describe(text, entities), QStringLiteral("url(example.com/x)"));

		// Given entities survive cleaning when no flags ask for a search.
		entities = { TextEntity(EntityCustomUrl, 4, 4, QStringLiteral("http://x.org")) };
		// The entity moves from 4 to 3: the leading tab is trimmed away, the carriage return is
		// dropped, and the tab before "link" becomes two spaces.
		text = parseTextEntities(QStringLiteral("\ta\r\tlink!"), entities, 0);
		QCOMPARE(text, QStringLiteral("a  link!"));
		QCOMPARE(describe(text, entities), QStringLiteral("custom(link)"));
	}

	// The finder stays in bounds and ends on hostile input.
	void survivesRandomInput() {
		// Made of what the finder reacts to: fences, brackets, link characters and the codes of
		// inline commands. The emoji's halves are separate entries, so lone and swapped surrogates
		// turn up too.
		const QString alphabet = QStringLiteral("ab.c/@#`:?!()[]{}<> \n\x10\x08\x07\x01") + QChar(0xD83D) + QChar(0xDE00);
		// A fixed seed gives the same texts on every run, so a failure can be repeated. The
		// arithmetic is unsigned and wraps at 32 bits by definition.
		quint32 seed = 12345;
		for (auto round = 0; round < 300; ++round) {
			QString text;
			const auto length = int((seed = seed * 1103515245 + 12345) % 120);
			for (auto i = 0; i < length; ++i) {
				seed = seed * 1103515245 + 12345;
				// The upper bits pick the character, since the low bits of such a generator repeat
				// after a few steps.
				text.append(alphabet.at(int((seed >> 16) % uint(alphabet.size()))));
			}
			for (const auto rich : { false, true }) {
				// The monospace search may rewrite the text, so both modes start from a fresh
				// copy.
				auto copy = text;
				const auto entities = findTextEntities(copy, 0x78, rich);
				for (const auto &entity : entities) {
					QVERIFY(entity.offset >= 0 && entity.length >= 0);
					QVERIFY(entity.offset + entity.length <= copy.size());
				}
			}
		}
	}
};

QTEST_GUILESS_MAIN(TextEntitiesTest)
#include "tst_textentities.moc"
