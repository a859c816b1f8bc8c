/*
 * Tests the XML document and the configuration database that is loaded from and saved to XML. Most
 * checks are round trips: a text is parsed, written again and compared as a string, so the order
 * of elements and the escaping count as well as the values. The configuration tests set values
 * first, load a document over them and look at what was replaced, filled in or left alone.
 */
#include <gmock/gmock.h>

#include "vktp/JXFXMLDocument.h"
#include "vktp/VKTPConfigurationDatabaseXML.h"

namespace {

using Database = VKTPConfigurationDatabase;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

JXFStringPtr text(std::string_view utf8) { return JXFString::make(utf8); }

// Gives null when the document is refused, so a test can check acceptance with the pointer alone.
JXFSharedPtr<JXFXMLDocument> parsed(std::string_view xml, bool keepWhiteSpace = false) {
    auto document = jxfMake<JXFXMLDocument>();
    return document->parse(text(xml), true, keepWhiteSpace) ? document : nullptr;
}

// Starts from an empty string that write fills; pretty adds line breaks and tabs.
std::string written(const JXFSharedPtr<JXFXMLNodeBase>& node, bool pretty = false) {
    const auto out = text("");
    node->write(out, pretty, 0);
    return out->c_str();
}

TEST(Xml, ParsingTrimsTextButNeverCdata) {
    // Whitespace next to the root's own tags goes, while the blank between "m" and the element
    // stays. Text behind a CDATA section is trimmed at both ends, so " b " becomes "b", but the
    // section keeps its blanks. In the last case the attributes come out as a, b though they were
    // read as b, a.
    const std::pair<const char*, const char*> cases[] = {
        {"<r> m <e/> n </r>", "<r>m <e/>n</r>"},
        {"<r> \r\n </r>", "<r/>"},
        {"<r> a <![CDATA[ < ]]> b <e/></r>", "<r>a <![CDATA[ < ]]>b<e/></r>"},
        {"<r b='\"' a='&#233;'>&lt;&amp;'😀</r>", "<r a=\"é\" b=\"&quot;\">&lt;&amp;&apos;😀</r>"},
    };
    for (const auto& [xml, expected] : cases) EXPECT_EQ(written(parsed(xml)), expected);
    // With whitespace kept, the element's own texts " a " and " " are joined, and the child's "b"
    // is not among them.
    EXPECT_EQ(parsed("<r> a <e>b</e> </r>", true)->text()->view(), " a  ");
    // Trimming works on the ends only: a gap of 9000 blanks inside the text comes through whole.
    const std::string gappy = 'a' + std::string(9000, ' ') + 'b';
    EXPECT_TRUE(parsed("<r> " + gappy + " </r>")->text()->view() == gappy);
    // Each level adds a tab, but an element that holds only text stays on one line.
    EXPECT_EQ(written(parsed("<r><a><b>1</b></a><c/></r>"), true),
              "<r>\r\n\t<a>\r\n\t\t<b>1</b>\r\n\t</a>\r\n\t<c/>\r\n</r>");
}

TEST(Xml, RefusesMalformedAndTooDeepDocuments) {
    // Gives exactly that many levels: 1 is "<a/>" and 3 is "<a><a><a/></a></a>". The deepest
    // document allowed has 256.
    const auto nested = [](int depth) {
        std::string xml = "<a/>";
        while (--depth > 0) xml = "<a>" + xml + "</a>";
        return xml;
    };
    EXPECT_TRUE(parsed(nested(256)));
    for (const std::string& bad : {nested(257), std::string(), std::string("<a>"), std::string("<a/><a/>")})
        EXPECT_FALSE(parsed(bad)) << bad;
}

TEST(Xml, ADocumentOfMoreNodesThanItsBoundIsRefusedAndHoldsNoMore) {
    // Eight nodes: the root, four elements and three texts.
    const std::string xml = "<r><a>1</a><b>2</b> <c/>3<d/></r>";
    // Zero means no bound, as all eight nodes are accepted; 8 is an exact fit.
    for (const std::size_t bound : {std::size_t{0}, std::size_t{8}, std::size_t{100}})
        EXPECT_TRUE(jxfMake<JXFXMLDocument>(bound)->parse(text(xml))) << bound;
    // What was read before the bound stays in the document. With 4 these are the root, a, its text
    // and b; the text "2" would have been the fifth.
    const std::pair<std::size_t, const char*> refused[] = {
        {1, "<r/>"}, {4, "<r><a>1</a><b/></r>"}, {7, "<r><a>1</a><b>2</b><c/>3</r>"}};
    for (const auto& [bound, kept] : refused) {
        // Held here and not made through parsed(), which would give null and hide what the refused
        // document still contains.
        const auto document = jxfMake<JXFXMLDocument>(bound);
        EXPECT_FALSE(document->parse(text(xml))) << bound;
        EXPECT_EQ(written(document), kept) << bound;
    }

    // An attribute counts too: one element of 16 MiB of them took 1.4 GB.
    const std::string attributes = "<r a='1' b='2'/>";
    // One element and two attributes make three.
    EXPECT_TRUE(jxfMake<JXFXMLDocument>(3)->parse(text(attributes)));
    // The element alone would fit into 2, but it is counted together with its attributes and
    // nothing is added; a document without a name writes as "</>".
    const auto short_ = jxfMake<JXFXMLDocument>(2);
    EXPECT_FALSE(short_->parse(text(attributes)));
    EXPECT_EQ(written(short_), "</>") << "not even its element";
}

TEST(Xml, WhateverIsWrittenCanBeReadAgain) {
    // XML 1.0 allows neither U+0001 nor U+FFFF, so writing has to leave both out; the tab is
    // allowed and stays.
    const auto root = jxfMake<JXFXMLNode>("r", text("a\x01\tb\uFFFF"));
    root->setAttribute(text("k"), text("\x1Fv"));
    const auto cdata = jxfMake<JXFXMLCdataNode>();
    // Once the control character is left out, "]]" and ">" meet and would end the section early.
    // The writer must deal with the text as it is after that removal.
    cdata->setText(text("x]]\x02>y"));
    root->addChild(cdata);

    const auto again = parsed(written(root));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text()->view(), "a\tbx]]>y");
    EXPECT_EQ(again->attribute(text("k"))->view(), "v");
}

TEST(Xml, NodesMoveBetweenParentsAndClonesStandAlone) {
    const auto root = parsed("<r><a>1</a><b/><a>2</a></r>");
    const auto first = root->firstChild(text("a"));
    const auto holder = root->firstChild(text("b"));
    // Goes to the next element of the same name: the b in between is passed over.
    EXPECT_EQ(first->nextSibling()->text()->view(), "2");

    // Adding a node that has a parent moves it. Doing it twice changes nothing, and adding the
    // root below its own descendant is ignored, as it would make a cycle.
    holder->addChild(first);
    holder->addChild(first);
    first->addChild(root);
    EXPECT_EQ(written(root), "<r><b><a>1</a></b><a>2</a></r>");

    // The clone is deep: its a has the copy as parent, and changing that text leaves the
    // original's "1" alone.
    const auto copy = holder->clone().dynamicCast<JXFXMLNode>();
    EXPECT_EQ(copy->firstChild(text("a"))->parent(), copy);
    copy->firstChild(text("a"))->setText(text("changed"));
    root->addChild(copy);
    EXPECT_EQ(written(root), "<r><b><a>1</a></b><a>2</a><b><a>changed</a></b></r>");
}

struct ConfigurationXml : testing::Test {
    std::string saved(const JXFSharedPtr<Database>& source) {
        JXFError error;
        return VKTPConfigurationDatabaseXML::outputXML(source, error)->c_str();
    }

    const JXFSharedPtr<VKTPConfigurationDatabaseXML> database = jxfMake<VKTPConfigurationDatabaseXML>();
};

TEST_F(ConfigurationXml, EveryWrittenSettingIsReadBack) {
    // Elements stand in the order in which they are written, because the comparison below is of
    // whole strings; a new setting belongs at its place in that order. The port -25536 is 40000 in
    // a signed 16-bit number (40000 - 65536).
    const std::string document =
        "<vktp-configuration><colo-response-timeout>1</colo-response-timeout>"
        "<colo port=\"-25536\">a</colo><colo port=\"2\">b</colo><backup-colo port=\"3\">c</backup-colo>"
        "<http-colo port=\"4\">d</http-colo><backup-http-colo port=\"5\">e</backup-http-colo>"
        "<default-connection-server>f</default-connection-server><connection-server>g</connection-server>"
        "<default-connection-port>6</default-connection-port><connection-port>7</connection-port>"
        "<p2p-connection-port>8</p2p-connection-port><p2p-listening-port>9</p2p-listening-port>"
        "<http-connection-server>h</http-connection-server><http-connection-server-port>10</"
        "http-connection-server-port>"
        "<http-connection-server-path>i</http-connection-server-path>"
        "<use-system-proxy-settings>true</use-system-proxy-settings><http-proxy-server>j</http-proxy-server>"
        "<http-proxy-port>11</http-proxy-port><http-proxy-user-name>é&amp;</http-proxy-user-name>"
        "<http-proxy-enabled>false</http-proxy-enabled><socks-proxy-server>l</socks-proxy-server>"
        "<socks-proxy-port>12</socks-proxy-port><socks-proxy-user-name>m</socks-proxy-user-name>"
        "<socks-proxy-enabled>true</socks-proxy-enabled><retry-count>13</retry-count><webcam-server>n</webcam-server>"
        "<file-sharing-port>14</file-sharing-port><connection-mode>useproxies</connection-mode>"
        "<file-sharing-relay-server>o</file-sharing-relay-server><friend-icon-server>p</friend-icon-server>"
        "<friend-icon-server-path>q</friend-icon-server-path><friend-icon-port>15</friend-icon-port>"
        "<login-info><country-code>r</country-code><cobrand-code>s</cobrand-code><cpu-info>t</cpu-info></login-info>"
        "<version-info><prefix>u</prefix><version-number>40000</version-number><major-rev>17</major-rev>"
        "<minor-rev>18</minor-rev><non-release-rev>19</non-release-rev><build-number>-1</build-number></version-info>"
        "</vktp-configuration>";
    ASSERT_TRUE(database->loadXML(text(document)));
    // The saved text is parsed and written once more, so the layout that saving uses does not
    // matter.
    EXPECT_EQ(written(parsed(saved(database))), document);
}

TEST_F(ConfigurationXml, AHighPortSurvivesAndPasswordsAreReadButNeverWritten) {
    // The cast wraps 40000 to a negative number, and the check at the end turns it back through an
    // unsigned type.
    database->setConnectionServerPort(static_cast<Database::Port>(40000));
    database->setSocksProxyPassword(text("hunter2"));
    ASSERT_TRUE(database->loadXML(text("<any><http-proxy-password>hunter3</http-proxy-password></any>")));
    EXPECT_EQ(database->getHttpProxyPassword()->view(), "hunter3");
    // The common start of both passwords, so one search covers the one set by hand and the one
    // that was loaded.
    EXPECT_THAT(saved(database), Not(HasSubstr("hunter")));

    VKTPConfigurationDatabaseXML reloaded;
    ASSERT_TRUE(reloaded.loadXML(text(saved(database))));
    EXPECT_EQ(static_cast<std::uint16_t>(reloaded.getConnectionServerPort()), 40000);
}

TEST_F(ConfigurationXml, MalformedTextsAndUselessValuesChangeNothing) {
    const std::string before = saved(database);
    // The webcam server comes before the fault, yet it is not taken over: nothing may be applied
    // until the whole text has been parsed.
    EXPECT_FALSE(database->loadXML(text("<c><webcam-server>x</webcam-server><open></c>")));
    EXPECT_FALSE(database->loadXML(nullptr));
    // Well formed, so loading succeeds although each value is passed over: port zero, an empty
    // colo, one nested in an unknown element, an empty mode and a port that is no number.
    EXPECT_TRUE(database->loadXML(text("<c><connection-port>0</connection-port><colo/><n><colo>x</colo></n>"
                                       "<connection-mode/><socks-proxy-port>none</socks-proxy-port></c>")));
    EXPECT_EQ(saved(database), before);
}

TEST_F(ConfigurationXml, FillsInDefaultsForWhatAnElementLeavesOut) {
    // Values unlike the defaults, so that it shows below which ones loading replaces.
    const auto tuned = jxfMake<VKTPReliableMessagingSettings>();
    tuned->uiRetriesTimeOut(60);
    tuned->logOutTimeOut(99);
    database->setReliableMessagingSettings(tuned);
    database->setRetryCount(7);

    ASSERT_TRUE(database->loadXML(
        text("<c><colo>farm</colo><connection-mode>FireWall</connection-mode><retry-count/><version-info/>"
             "<reliablemessaging-logger-name>rm</reliablemessaging-logger-name><reliablemessaging-settings>"
             "<enable>0</enable><max-retries>3</max-retries><resend-timeout>-1</resend-timeout>"
             "</reliablemessaging-settings></c>")));

    Database::ColoList colos;
    database->getColoList(colos);
    // A colo without a port gets 80.
    EXPECT_THAT(colos, ElementsAre(testing::Pair(testing::_, 80)));
    EXPECT_EQ(database->getConnectionMode(), Database::ConnectionMode::Firewall);
    EXPECT_EQ(database->getRetryCount(), 2);
    // A negative count and one beyond the 32-bit signed range (at most 2147483647) both fall back
    // to 2. The 7 is set again in each round, so the 2 has to come from the load.
    for (const char* endless : {"-5", "4000000000"}) {
        database->setRetryCount(7);
        ASSERT_TRUE(
            database->loadXML(text((std::string("<c><retry-count>") + endless + "</retry-count></c>").c_str())));
        EXPECT_EQ(database->getRetryCount(), 2) << endless;
    }
    EXPECT_EQ(database->getLoginInfo()->versionInfo()->prefix()->view(), "op");
    EXPECT_EQ(database->getReliableMessagingLoggerName()->view(), "rm");
    const auto settings = database->getReliableMessagingSettings();
    EXPECT_FALSE(settings->enable());
    // The 3 is from the text and the -1 falls back to 4. Of the two left out, the log-out time
    // goes from 99 to its default of 15, while the 60 set by hand is kept.
    EXPECT_THAT((std::vector{settings->numberRetries(), settings->sendTimeOut(), settings->logOutTimeOut(),
                             settings->uiRetriesTimeOut()}),
                ElementsAre(3, 4, 15, 60));
}

}  // namespace
