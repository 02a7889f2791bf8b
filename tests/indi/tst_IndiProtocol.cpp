// SPDX-License-Identifier: GPL-3.0-or-later
#include "indi/Property.h"
#include "indi/PropertyXml.h"
#include "indi/Publisher.h"
#include "indi/Request.h"
#include "indi/StreamReader.h"

#include <QTest>

using namespace kelto::indi;

namespace {

// The expected strings further down spell out both constants literally, so a change to either
// value must be made there too. The time is passed in as an argument, which keeps the written
// elements the same on each run.
const QString Device = QStringLiteral("ZEPRA KELTO");
const QString Stamp = QStringLiteral("2024-05-01T21:00:00");

// "tag(attr=value,...)[text]{children}" for comparing parsed elements.
QString shape(const XmlElement &e)
{
    // Every attribute gets a comma after it, the last one too: version='1.7' alone gives
    // "(version=1.7,)". Expected strings must carry that trailing comma.
    QString out = e.tag + '(';
    // Attributes keep the order the list holds them in, so comparing shapes also checks the order
    // in which they were written.
    for (const auto &[n, v] : e.attributes)
        out += n + '=' + v + ',';
    out += ')';
    // Text is trimmed and left out when blank, so line breaks used for indentation don't show. A
    // test that cares about outer blanks must compare the element's text itself.
    if (!e.text.trimmed().isEmpty())
        out += '[' + e.text.trimmed() + ']';
    if (!e.children.isEmpty()) {
        out += '{';
        for (const XmlElement &c : e.children)
            out += shape(c);
        out += '}';
    }
    return out;
}

// One string per top-level element lets QCOMPARE name the first index that differs.
QStringList shapes(const QList<XmlElement> &elements)
{
    QStringList out;
    for (const XmlElement &e : elements)
        out << shape(e);
    return out;
}

// The value, the minimum and the state are left at their defaults; the "min=0" expected in
// definitionCarriesWhatClientsNeed rests on that.
Property numberProperty()
{
    Property p;
    p.kind = Kind::Number;
    p.name = QStringLiteral("ABS_FOCUS_POSITION");
    p.label = QStringLiteral("Absolute Position");
    p.group = QStringLiteral("Main Control");
    p.perm = Perm::ReadWrite;
    Element e;
    e.name = QStringLiteral("FOCUS_ABSOLUTE_POSITION");
    e.label = QStringLiteral("Steps");
    e.format = QStringLiteral("%.0f");
    e.max = 36000;
    e.step = 1;
    p.elements = {e};
    return p;
}

// FOCUS_INWARD starts On, so a result of index 1 can only come from the request and not from the
// property's present state.
Property switchProperty(Rule rule)
{
    Property p;
    p.kind = Kind::Switch;
    p.name = QStringLiteral("FOCUS_MOTION");
    p.perm = Perm::ReadWrite;
    p.rule = rule;
    Element in;
    in.name = QStringLiteral("FOCUS_INWARD");
    in.on = true;
    Element out;
    out.name = QStringLiteral("FOCUS_OUTWARD");
    p.elements = {in, out};
    return p;
}

Property textProperty(const QString &value)
{
    Property p;
    p.kind = Kind::Text;
    p.name = QStringLiteral("DRIVER_INFO");
    Element e;
    e.name = QStringLiteral("DRIVER_NAME");
    e.label = QStringLiteral("Name");
    e.text = value;
    p.elements = {e};
    return p;
}

// It warns instead of failing because QVERIFY returns without a value and so cannot be used in a
// function that returns one. With no element, value(0) gives a default one, and the caller's
// comparison fails without reading out of range.
XmlElement parseOne(const QByteArray &xml)
{
    StreamReader r;
    const QList<XmlElement> elements = r.feed(xml);
    if (r.failed() || elements.size() != 1)
        qWarning("not one element: %s (%s)", xml.constData(), qPrintable(r.error()));
    return elements.value(0);
}

} // namespace

// The INDI protocol's pure parts: the incremental reader and its limits,
// requests, the elements the device writes, and what a change publishes.
class tst_IndiProtocol : public QObject {
    Q_OBJECT

private slots:
    // However the stream is cut into pieces, the same elements come out, and
    // each as soon as it is complete.
    void elementsArriveInAnyPieces_data()
    {
        // clang-format off
        QTest::addColumn<int>("piece");
        // Pieces of one byte split each tag, each entity and the two-byte é, so the reader has to
        // carry unfinished input from one feed to the next.
        QTest::newRow("byte by byte") << 1;
        QTest::newRow("odd pieces") << 7;
        // Larger than the stream, so the loop makes a single pass with everything in it.
        QTest::newRow("all at once") << 100000;
        // clang-format on
    }
    void elementsArriveInAnyPieces()
    {
        QFETCH(int, piece);
        const QByteArray stream =
            "<getProperties version='1.7'/>\n"
            "<newNumberVector device='ZEPRA KELTO' name='ABS_FOCUS_POSITION'>\n"
            "  <oneNumber name='FOCUS_ABSOLUTE_POSITION'>\n      1200\n  </oneNumber>\n</newNumberVector>\n"
            "<!-- a comment --><newTextVector device=\"d\" name=\"n\"><oneText name=\"t\">a &amp; b &lt;c&gt; "
            "\xc3\xa9</oneText></newTextVector>";
        StreamReader r;
        QList<XmlElement> got;
        // sliced() needs its range to lie within the view, so the last piece is cut to what is
        // left: 20 bytes in pieces of 7 go in as 7, 7 and 6.
        for (qsizetype at = 0; at < stream.size(); at += piece)
            got += r.feed(QByteArrayView(stream).sliced(at, std::min<qsizetype>(piece, stream.size() - at)));
        QVERIFY2(!r.failed(), qPrintable(r.error()));
        // The comment and the line breaks between elements leave no entry, both kinds of quotes
        // read alike, and entities arrive decoded. The blanks around 1200 are removed by shape(),
        // so this doesn't show that the reader trims.
        QCOMPARE(shapes(got), (QStringList{
                                  "getProperties(version=1.7,)",
                                  "newNumberVector(device=ZEPRA KELTO,name=ABS_FOCUS_POSITION,)"
                                  "{oneNumber(name=FOCUS_ABSOLUTE_POSITION,)[1200]}",
                                  QString::fromUtf8("newTextVector(device=d,name=n,){oneText(name=t,)[a & b <c> é]}"),
                              }));
    }

    // What ends the stream; the elements complete before it still count.
    void brokenStreams_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("completed");
        QTest::addColumn<QString>("why"); // part of the reason, "" while the stream is fine

        // Eight nested elements still count as one completed element, since only the outermost is
        // handed out.
        const QByteArray deep8 = QByteArray("<a>").repeated(8) + QByteArray("</a>").repeated(8);
        // The <a/> ahead of the error counts as completed. An empty reason accepts whatever error
        // text the reader gives.
        QTest::newRow("mismatched end tag") << QByteArray("<a/><b></c>") << 1 << "";
        QTest::newRow("closing the stream") << QByteArray("<a/></stream>") << 1 << "not open";
        QTest::newRow("undeclared entity") << QByteArray("<a>&foo;</a>") << 0 << "foo";
        // An XML declaration breaks the stream even when it is the very first input.
        QTest::newRow("declaration inside") << QByteArray("<?xml version='1.0'?><a/>") << 0 << "";
        // The reason has to name the document type: the stream must end at the declaration, before
        // &e; could be expanded.
        QTest::newRow("document type") << QByteArray("<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>") << 0
                                       << "document type";
        QTest::newRow("control bytes") << QByteArray("<a>\x01\x02</a>") << 0 << "";
        QTest::newRow("not UTF-8") << QByteArray("<a b='\xff\xfe'/>") << 0 << "";
        QTest::newRow("attribute twice") << QByteArray("<a b='1' b='2'/>") << 0 << "";
        QTest::newRow("eight deep is fine") << deep8 << 1 << "";
        // No end tag follows, so the limit has to act when the ninth start tag is read and not
        // once the element is complete.
        QTest::newRow("nine deep") << QByteArray("<a>").repeated(9) << 0 << "deeper than 8";
        // The attribute value is never closed. The reader must give up on an unfinished element
        // once it is too long, or it would go on storing input without end.
        QTest::newRow("element too long")
            << (QByteArray("<getProperties device='") + QByteArray(70000, 'x')) << 0 << "longer than 65536";
        // Blanks are allowed between elements but still count towards the length limit.
        QTest::newRow("text too long between elements")
            << (QByteArray("<a/>") + QByteArray(70000, ' ')) << 1 << "longer than 65536";
        // 20000 elements of 10 bytes make 200000 bytes, about three times the limit, and pass
        // because no single element is long.
        QTest::newRow("many short elements are fine") << QByteArray("<a x='1'/>").repeated(20000) << 20000 << "";
        // What a web page's text/plain POST to this port looks like.
        const QByteArray move = "<newNumberVector device='ZEPRA KELTO' name='ABS_FOCUS_POSITION'><oneNumber "
                                "name='FOCUS_ABSOLUTE_POSITION'>5000</oneNumber></newNumberVector>";
        // The body holds a complete, valid element, yet none may come out: the request line before
        // it has already ended the stream.
        QTest::newRow("HTTP text before an element")
            << "POST / HTTP/1.1\r\nHost: 127.0.0.1:7625\r\nContent-Type: text/plain\r\nContent-Length: " +
                   QByteArray::number(move.size()) + "\r\n\r\n" + move
            << 0 << "text outside an element";
        QTest::newRow("text between elements") << "<getProperties/>stray text" + move << 1
                                               << "text outside an element";
        // &#65; is the letter A, so this catches a check that looks only for literal characters
        // between the tags.
        QTest::newRow("text outside as a character reference") << "<getProperties/>&#65;" + move << 1
                                                               << "text outside an element";
        QTest::newRow("text outside as CDATA") << "<getProperties/><![CDATA[x]]>" + move << 1
                                               << "text outside an element";
        QTest::newRow("blanks between elements are fine") << "\r\n <getProperties/>\n\t " + move + "\r\n" << 2
                                                          << "";
        // clang-format on
    }
    void brokenStreams()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, completed);
        QFETCH(QString, why);

        StreamReader r;
        // All the input goes in with one call, so the call that fails must still return the
        // elements completed before the error.
        const QList<XmlElement> got = r.feed(input);
        QCOMPARE(got.size(), completed);
        // The row's name decides the expected outcome: one ending in "fine" must leave the reader
        // working, and all others must fail. New rows have to keep to this.
        const bool fine = QByteArray(QTest::currentDataTag()).endsWith("fine");
        QCOMPARE(r.failed(), !fine);
        QVERIFY2(r.error().contains(why), qPrintable(r.error()));
        // Failure is final: even a well-formed element yields nothing afterwards.
        if (!fine)
            QVERIFY(r.feed("<getProperties/>").isEmpty());
    }

    // Limits count per element: a long stream of fine elements is fine.
    void limitIsPerElement()
    {
        // At most 100 bytes per element. Each round feeds 52 bytes, so a count that ran on across
        // elements would reach 104 and fail in the second round.
        StreamReader r(100, 8);
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(r.feed("<getProperties version='1.7' device='ZEPRA KELTO'/>\n").size(), 1);
        QVERIFY(!r.failed());
        // With no element begun, 101 blanks alone are over the limit of 100.
        QVERIFY(r.feed(QByteArray(101, ' ')).isEmpty());
        QVERIFY(r.failed());
    }

    void requests_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("values");  // "NAME=value;..." when accepted
        QTest::addColumn<QString>("problem"); // part of the problem when refused

        const QByteArray n = "<newNumberVector device='ZEPRA KELTO' name='ABS_FOCUS_POSITION'>";
        const QByteArray e = "</newNumberVector>";
        QTest::newRow("number") << n + "<oneNumber name='FOCUS_ABSOLUTE_POSITION'>1200</oneNumber>" + e
                                << "FOCUS_ABSOLUTE_POSITION=1200"
                                << "";
        // The outer blanks go, but the number stays as the client wrote it: "12.5e2", not 1250.
        QTest::newRow("blanks around") << n + "<oneNumber name='FOCUS_ABSOLUTE_POSITION'>\n  12.5e2\n</oneNumber>" + e
                                       << "FOCUS_ABSOLUTE_POSITION=12.5e2"
                                       << "";
        QTest::newRow("not a number") << n + "<oneNumber name='FOCUS_ABSOLUTE_POSITION'>abc</oneNumber>" + e << ""
                                      << "\"abc\" is not a number";
        QTest::newRow("empty number") << n + "<oneNumber name='FOCUS_ABSOLUTE_POSITION'></oneNumber>" + e << ""
                                      << "\"\" is not a number";
        // INDI knows sexagesimal numbers, where 1:30 means 1.5, but here they are refused.
        QTest::newRow("sexagesimal") << n + "<oneNumber name='FOCUS_ABSOLUTE_POSITION'>1:30</oneNumber>" + e << ""
                                     << "not a number";
        QTest::newRow("unknown element") << n + "<oneNumber name='SPEED'>1</oneNumber>" + e << ""
                                         << "has no element \"SPEED\"";
        QTest::newRow("wrong child") << n + "<oneSwitch name='FOCUS_ABSOLUTE_POSITION'>On</oneSwitch>" + e << ""
                                     << "oneSwitch has no place";
        // The name matches the property and only the kind of vector differs, so the problem must
        // come from the kind.
        QTest::newRow("wrong vector")
            << QByteArray("<newSwitchVector name='ABS_FOCUS_POSITION'><oneSwitch name='x'>On</oneSwitch>"
                          "</newSwitchVector>")
            << ""
            << "takes newNumberVector";
        QTest::newRow("nothing in it") << n + e << ""
                                       << "names no element";
        // clang-format on
    }
    void requests()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, values);
        QFETCH(QString, problem);

        const ParsedRequest parsed = parseRequest(parseOne(xml), numberProperty());
        QVERIFY2(parsed.problem.contains(problem), qPrintable(parsed.problem));
        // Every string contains the empty one, so the line above passes for accepted rows whatever
        // the problem says. This comparison makes sure there is none.
        QCOMPARE(parsed.problem.isEmpty(), problem.isEmpty());
        QStringList got;
        // Refused rows expect an empty string here, so a refusal must not leave values behind in
        // the request.
        for (const auto &[name, value] : parsed.request.values)
            got << name + '=' + value;
        QCOMPARE(got.join(';'), values);
    }

    // The switch a request leaves On, by the rules of INDI's switches.
    void switchChoices_data()
    {
        // clang-format off
        QTest::addColumn<int>("rule");
        QTest::addColumn<QByteArray>("ones");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("problem");

        // The rule travels through the table as an int, and switchChoices casts it back.
        const int one = int(Rule::OneOfMany);
        const int atMost = int(Rule::AtMostOne);
        // Naming only FOCUS_OUTWARD is enough: FOCUS_INWARD, On until now, need not be switched
        // Off by the client.
        QTest::newRow("the other one") << one << QByteArray("<oneSwitch name='FOCUS_OUTWARD'>On</oneSwitch>") << 1
                                       << "";
        QTest::newRow("both named") << one
                                    << QByteArray("<oneSwitch name='FOCUS_INWARD'>Off</oneSwitch>"
                                                  "<oneSwitch name='FOCUS_OUTWARD'>On</oneSwitch>")
                                    << 1 << "";
        QTest::newRow("two On") << one
                                << QByteArray("<oneSwitch name='FOCUS_INWARD'>On</oneSwitch>"
                                              "<oneSwitch name='FOCUS_OUTWARD'>On</oneSwitch>")
                                << -1 << "only one";
        // This would switch off the only one that is On, which one-of-many does not allow.
        QTest::newRow("none On, one of many")
            << one << QByteArray("<oneSwitch name='FOCUS_INWARD'>Off</oneSwitch>") << -1 << "must be On";
        // Index -1 with no problem is a valid answer here: all switches end up Off. In the other
        // rows -1 comes with a problem.
        QTest::newRow("none On, at most one")
            << atMost << QByteArray("<oneSwitch name='FOCUS_INWARD'>Off</oneSwitch>") << -1 << "";
        // The values are case-sensitive, so "on" is refused.
        QTest::newRow("neither On nor Off")
            << one << QByteArray("<oneSwitch name='FOCUS_INWARD'>on</oneSwitch>") << -1 << "neither On nor Off";
        // clang-format on
    }
    void switchChoices()
    {
        QFETCH(int, rule);
        QFETCH(QByteArray, ones);
        QFETCH(int, index);
        QFETCH(QString, problem);

        const Property p = switchProperty(Rule(rule));
        const ParsedRequest parsed =
            parseRequest(parseOne("<newSwitchVector device='d' name='FOCUS_MOTION'>" + ones + "</newSwitchVector>"), p);
        // chosenSwitch runs only on a request that parsed. A parsing problem is put into the same
        // struct with index -1, so a row need not say which of the two steps refuses it.
        const SwitchChoice choice =
            parsed.problem.isEmpty() ? chosenSwitch(parsed.request, p) : SwitchChoice{-1, parsed.problem};
        QCOMPARE(choice.index, index);
        QVERIFY2(choice.problem.contains(problem), qPrintable(choice.problem));
        QCOMPARE(choice.problem.isEmpty(), problem.isEmpty());
    }

    // Whatever the texts hold, what the device writes is XML a client's
    // parser takes, and reads back as it was meant (characters XML cannot
    // carry become U+FFFD).
    void writtenElementsReadBack_data()
    {
        // clang-format off
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("plain") << "ZEPRA KELTO Stepper Focuser Controller"
                               << "ZEPRA KELTO Stepper Focuser Controller";
        QTest::newRow("markup") << "a <b> & \"c\" 'd'"
                                << "a <b> & \"c\" 'd'";
        QTest::newRow("control character") << QString("reply \"\x01\"") << QString("reply \"\uFFFD\"");
        // 0xD800 is the first half of a surrogate pair with no second half after it. Only that
        // half is replaced, and the x survives.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + "x" << QString("\uFFFDx");
        QTest::newRow("non-ASCII") << QString::fromUtf8("18 °C") << QString::fromUtf8("18 °C");
        // clang-format on
    }
    void writtenElementsReadBack()
    {
        QFETCH(QString, text);
        QFETCH(QString, readBack);

        // One reader takes all three outputs in a row, as a client would on one connection, so
        // each must be complete and leave nothing that spoils the next.
        StreamReader r;
        const QList<XmlElement> got =
            r.feed(xml::define(Device, textProperty(text), Stamp) + xml::update(Device, textProperty(text), Stamp) +
                   xml::message(Device, text, Stamp));
        QVERIFY2(!r.failed(), qPrintable(r.error()));
        QCOMPARE(got.size(), 3);
        QCOMPARE(got[0].tag, QStringLiteral("defTextVector"));
        QCOMPARE(got[0].children.value(0).text, readBack);
        QCOMPARE(got[1].tag, QStringLiteral("setTextVector"));
        QCOMPARE(got[1].children.value(0).text, readBack);
        // Here the text travels as an attribute and not as content, so quotes need escaping as
        // well; the markup row holds both kinds.
        QCOMPARE(got[2].attribute(u"message"), readBack);
        QCOMPARE(got[2].attribute(u"device"), Device);
    }

    void definitionCarriesWhatClientsNeed()
    {
        Property p = numberProperty();
        p.state = State::Busy;
        p.timeout = 60;
        p.elements[0].number = 1200;
        const XmlElement def = parseOne(xml::define(Device, p, Stamp));
        // The whole shape is compared, so an attribute that is added, dropped or moved fails the
        // test, such as a rule on a number vector.
        QCOMPARE(shape(def), QStringLiteral("defNumberVector(device=ZEPRA KELTO,name=ABS_FOCUS_POSITION,state=Busy,"
                                            "timeout=60,timestamp=2024-05-01T21:00:00,label=Absolute Position,"
                                            "group=Main Control,perm=rw,){defNumber(name=FOCUS_ABSOLUTE_POSITION,"
                                            "label=Steps,format=%.0f,min=0,max=36000,step=1,)[1200]}"));
        const XmlElement sw = parseOne(xml::define(Device, switchProperty(Rule::AtMostOne), Stamp));
        QCOMPARE(sw.attribute(u"rule"), QStringLiteral("AtMostOne"));
        QCOMPARE(sw.children.value(0).text, QStringLiteral("On"));
        QCOMPARE(
            shape(parseOne(xml::remove(Device, "FOCUS_TEMPERATURE", Stamp))),
            QStringLiteral("delProperty(device=ZEPRA KELTO,name=FOCUS_TEMPERATURE,timestamp=2024-05-01T21:00:00,)"));
    }

    // Clients are told only what changed: a new property is defined, a
    // changed one updated, a redefined one removed and defined again, a
    // gone one removed.
    void publishingTellsOnlyChanges()
    {
        // The steps below share this publisher, and each is compared with what the step before
        // published, so their order matters.
        Publisher pub(Device);
        const Property abs = numberProperty();
        const Property motion = switchProperty(Rule::OneOfMany);
        QCOMPARE(shapes(StreamReader().feed(pub.publish({abs, motion}, Stamp))).size(), 2);
        // The same properties again produce no bytes at all.
        QVERIFY(pub.publish({abs, motion}, Stamp).isEmpty());

        Property moved = abs;
        moved.elements[0].number = 500;
        moved.state = State::Busy;
        QList<XmlElement> out = StreamReader().feed(pub.publish({moved, motion}, Stamp));
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].tag, QStringLiteral("setNumberVector"));
        QCOMPARE(out[0].attribute(u"state"), QStringLiteral("Busy"));
        QCOMPARE(out[0].children.value(0).text, QStringLiteral("500"));

        // It starts from moved, not abs, so the maximum is the only difference from the last
        // publish. Limits are part of a definition and not of an update, hence the removal
        // followed by a new definition.
        Property longer = moved;
        longer.elements[0].max = 50000;
        out = StreamReader().feed(pub.publish({longer, motion}, Stamp));
        QCOMPARE(out.size(), 2);
        QCOMPARE(out[0].tag, QStringLiteral("delProperty"));
        QCOMPARE(out[1].tag, QStringLiteral("defNumberVector"));
        QCOMPARE(out[1].children.value(0).attribute(u"max"), QStringLiteral("50000"));

        // Leaving a property out of the list is how it is reported gone.
        out = StreamReader().feed(pub.publish({motion}, Stamp));
        QCOMPARE(out.size(), 1);
        QCOMPARE(shape(out[0]), QStringLiteral("delProperty(device=ZEPRA KELTO,name=ABS_FOCUS_POSITION,"
                                               "timestamp=2024-05-01T21:00:00,)"));

        // Only FOCUS_MOTION is left after the last publish, so there is one definition to give,
        // and the removed name yields nothing.
        QCOMPARE(StreamReader().feed(pub.definitions(u"", Stamp)).size(), 1);
        QVERIFY(pub.definitions(u"ABS_FOCUS_POSITION", Stamp).isEmpty());
        QCOMPARE(StreamReader().feed(pub.definitions(u"FOCUS_MOTION", Stamp)).value(0).attribute(u"name"),
                 QStringLiteral("FOCUS_MOTION"));
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_IndiProtocol)
#include "tst_IndiProtocol.moc"
