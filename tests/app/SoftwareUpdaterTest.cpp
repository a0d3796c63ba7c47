/*
 * Exercises the menu bar's update command from trigger to outcome window, with a loopback HTTP
 * server playing the update feed. A typical test scripts the server, builds the menu bar with the
 * feed address and the running version 0.1.0, then triggers the action and waits for the result
 * window. That window is a message box when the program is up to date or the check fails, and an
 * UpdateAvailableDialog when the feed holds a newer version. The server's request list shows what
 * was fetched, and some tests listen to the updater's own signal too. The last suite covers feed
 * addresses that leave the command disabled.
 */
#include "app/AppMenuBarTestFixture.h"

#include "app/ReleaseNotesView.h"
#include "app/UpdateAvailableDialog.h"
#include "app/UpdateWindows.h"
#include "support/LoopbackHttpServer.h"
#include "support/Screenshot.h"
#include "support/TestCaseName.h"
#include "support/UrlRecorder.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

// Items go in as raw XML, unescaped. The sparkle prefix is declared here because the elements from
// release() use it and would not resolve without it.
QByteArray appcast(const QByteArray& items)
{
    // An XML declaration may stand only at the very start of a document, so the raw string opens
    // with it and not with a line break.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel><title>Skimwell</title>)"
        + items + "</channel></rss>";
}

// The version fills the title, sparkle:version and the end of the link, so release("0.2") links to
// a page ending in /download/0.2. The extra argument is raw XML placed just before the item
// closes.
QByteArray release(const QByteArray& version, const QByteArray& extra = {})
{
    return "<item><title>Skimwell " + version + "</title><sparkle:version>" + version
        + "</sparkle:version><link>https://skimwell.example/download/" + version + "</link>" + extra + "</item>";
}

class SoftwareUpdaterTest : public AppMenuBarTestFixture
{
protected:
    // 0.1.0 is the version that the feed's releases are compared with: 0.0.9 and 0.1.0 offer
    // nothing, while 0.1.5 and 0.2 are newer.
    AppMenuBar& buildWithFeed()
    {
        return build({server.url("/appcast.xml"), "0.1.0"});
    }
    void serveFeed(const QByteArray& document)
    {
        // The handler runs long after this call returns and callers pass temporaries, so the
        // document is captured by value. Other paths get a 404, which
        // NotesThatCannotBeReadLeaveALinkToThem relies on.
        server.setHandler([document](const HttpRequest& request) {
            return request.pathOnly() == "/appcast.xml" ? HttpResponse::text(document, "application/rss+xml")
                                                        : HttpResponse::withStatus(404);
        });
    }
    /// Runs the command and waits for its outcome window.
    QWidget* check(AppMenuBar& m)
    {
        m.checkForUpdatesAction()->trigger();
        // The wait's own result is dropped: after a timeout this returns null, qobject_cast passes
        // the null on, and the caller's ASSERT_TRUE fails. A second check in one test works only
        // because triggering removes the previous result window first; otherwise the wait would
        // end at once on the old one.
        QTest::qWaitFor([&] { return m.updateWindows()->resultWindow() != nullptr; }, 60'000);
        return m.updateWindows()->resultWindow();
    }

    // A derived fixture's member is constructed after the base fixture and destroyed before it.
    // GoogleTest makes a new fixture for each test, so request counts start from zero.
    LoopbackHttpServer server;
};

TEST_F(SoftwareUpdaterTest, TheSameVersionIsUpToDate)
{
    serveFeed(appcast(release("0.1.0") + release("0.0.9")));
    AppMenuBar& m = buildWithFeed();
    window->show();
    ASSERT_TRUE(m.checkForUpdatesAction()->isEnabled());

    // Triggered by hand instead of through check(), which would return only after the progress
    // window and the disabled action had gone.
    m.checkForUpdatesAction()->trigger();
    EXPECT_FALSE(m.checkForUpdatesAction()->isEnabled()) << "one check at a time";
    ASSERT_TRUE(m.updateWindows()->progressWindow());
    EXPECT_EQ(m.updateWindows()->progressWindow()->labelText(), "Checking for updates…");
    saveScreenshot(*m.updateWindows()->progressWindow(), "SoftwareUpdater-checking");

    ASSERT_TRUE(QTest::qWaitFor([&] { return m.updateWindows()->resultWindow() != nullptr; }, 60'000));
    auto* box = qobject_cast<QMessageBox*>(m.updateWindows()->resultWindow());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "You're up to date.");
    EXPECT_EQ(box->informativeText(), "Skimwell 0.1.0 is the newest version available.");
    EXPECT_FALSE(m.updateWindows()->progressWindow());
    EXPECT_TRUE(m.checkForUpdatesAction()->isEnabled());
    // With no newer version there are no notes to fetch, so the feed is the only request.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_TRUE(server.requests()[0].header("user-agent").startsWith("Skimwell/0.1.0"));
    saveScreenshot(*box, "SoftwareUpdater-up-to-date");
}

TEST_F(SoftwareUpdaterTest, ANewerVersionShowsItsNotesAndOpensTheDownloadPage)
{
    // The link is built at run time because it must point at this test's own server.
    const QByteArray notesLink = server.url("/notes/0.2.html").toString().toUtf8();
    // Both releases are newer than 0.1.0 and the higher one comes last, so neither taking the
    // first item nor stopping at the first newer one would pass.
    const QByteArray feed = appcast(release("0.1.5")
                                    + release("0.2", "<sparkle:shortVersionString>0.2</sparkle:shortVersionString>"
                                                     "<sparkle:releaseNotesLink>" + notesLink + "</sparkle:releaseNotesLink>"));
    server.setHandler([feed](const HttpRequest& request) {
        if (request.pathOnly() == "/appcast.xml")
            return HttpResponse::text(feed, "application/rss+xml");
        // The image points at a local file on purpose: the loadResource check below asks the view
        // for that same address.
        if (request.pathOnly() == "/notes/0.2.html")
            return HttpResponse::text("<h2>What's new</h2><ul><li>Menus for every command</li>"
                                      "<li>Check for updates</li></ul><img src=\"file:///etc/hostname\">",
                                      "text/html");
        return HttpResponse::withStatus(404);
    });
    AppMenuBar& m = buildWithFeed();
    window->show();
    auto* dialog = qobject_cast<UpdateAvailableDialog*>(check(m));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel*>("versionLine")->text(), "Skimwell 0.2 is now available — you have 0.1.0.");
    // isVisibleTo asks whether the view would show along with its dialog, so the answer does not
    // depend on the dialog being on screen.
    EXPECT_TRUE(dialog->notesView()->isVisibleTo(dialog));
    EXPECT_TRUE(dialog->notesView()->toPlainText().contains("Menus for every command"));
    // An invalid QVariant means that the view returned no data for the image.
    EXPECT_FALSE(dialog->notesView()->loadResource(QTextDocument::ImageResource, QUrl("file:///etc/hostname")).isValid())
        << "the notes load nothing they point to";
    // The feed comes first and the notes second, and both have been requested by the time the
    // dialog exists.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].pathOnly(), "/notes/0.2.html");
    EXPECT_TRUE(m.checkForUpdatesAction()->isEnabled());
    saveScreenshot(*dialog, "SoftwareUpdater-new-version");

    UrlRecorder browser({"https", "http", "file"});
    // Becomes null when the dialog is destroyed; the plain pointer must not be used after the
    // click that closes it.
    QPointer<UpdateAvailableDialog> open(dialog);
    dialog->downloadButton()->click();
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://skimwell.example/download/0.2")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return open.isNull(); }, 60'000)) << "the window closes";
    // Still the feed and the notes: the download page is handed to the browser and not fetched by
    // the updater.
    EXPECT_EQ(server.requests().size(), 2) << "nothing is downloaded";
}

TEST_F(SoftwareUpdaterTest, NotesInTheFeedAreShownWithoutAnotherRequest)
{
    // The release carries both kinds of notes, and the description must win over the link. CDATA
    // lets the paragraph tags pass through the XML parser as text.
    serveFeed(appcast(release("1.0", "<description><![CDATA[<p>Faster summaries</p>]]></description>"
                                     "<sparkle:releaseNotesLink>https://skimwell.example/notes</sparkle:releaseNotesLink>")));
    AppMenuBar& m = buildWithFeed();
    auto* dialog = qobject_cast<UpdateAvailableDialog*>(check(m));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->notesView()->toPlainText().trimmed(), "Faster summaries");
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(SoftwareUpdaterTest, NotesThatCannotBeReadLeaveALinkToThem)
{
    const QByteArray notesLink = server.url("/missing-notes.html").toString().toUtf8();
    // The feed handler answers this path with a 404. Losing the notes must not fail the check, so
    // the dialog still appears, with the address as both visible text and link target.
    serveFeed(appcast(release("1.0", "<sparkle:releaseNotesLink>" + notesLink + "</sparkle:releaseNotesLink>")));
    AppMenuBar& m = buildWithFeed();
    auto* dialog = qobject_cast<UpdateAvailableDialog*>(check(m));
    ASSERT_TRUE(dialog) << "the new version is still offered";
    EXPECT_EQ(dialog->notesView()->toPlainText().trimmed(), QString::fromUtf8(notesLink));
    EXPECT_TRUE(dialog->notesView()->toHtml().contains("href=\"" + notesLink + "\""));
}

TEST_F(SoftwareUpdaterTest, AReleaseWithoutNotesShowsNoNotesArea)
{
    serveFeed(appcast(release("1.0")));
    AppMenuBar& m = buildWithFeed();
    auto* dialog = qobject_cast<UpdateAvailableDialog*>(check(m));
    ASSERT_TRUE(dialog);
    // False here means that the view itself is hidden, not merely that its dialog is.
    EXPECT_FALSE(dialog->notesView()->isVisibleTo(dialog));
    dialog->closeButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m.updateWindows()->resultWindow() == nullptr; }, 60'000));
}

// The name labels both the test and its screenshot. The message is only the expected beginning of
// the window's informative text, so details from the XML parser may follow it.
struct Failure {
    const char* name;
    HttpResponse response;
    const char* message;
};

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class SoftwareUpdaterFailure : public SoftwareUpdaterTest, public ::testing::WithParamInterface<Failure>
{
};

TEST_P(SoftwareUpdaterFailure, IsReportedInAnErrorWindow)
{
    server.enqueue(GetParam().response);
    AppMenuBar& m = buildWithFeed();
    window->show();
    auto* box = qobject_cast<QMessageBox*>(check(m));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->objectName(), "updateErrorWindow");
    EXPECT_EQ(box->text(), "Skimwell couldn't check for updates.");
    EXPECT_TRUE(box->informativeText().startsWith(GetParam().message)) << box->informativeText().toStdString();
    EXPECT_TRUE(m.checkForUpdatesAction()->isEnabled()) << "a failed check may be retried";
    saveScreenshot(*box, QString("SoftwareUpdater-error-") + testCaseName(GetParam().name).c_str());
}

// The first two cases and the last fail while loading, the middle two while reading the feed. The
// web page is well-formed XML but no feed, whereas the broken one has the right content type but
// unclosed elements. The last body is one byte over the limit.
INSTANTIATE_TEST_SUITE_P(
    Answers, SoftwareUpdaterFailure,
    ::testing::Values(
        Failure{"not found", HttpResponse::withStatus(404, "Not Found"),
                "The update feed could not be loaded: the server answered with HTTP status 404."},
        Failure{"server error", HttpResponse::withStatus(503),
                "The update feed could not be loaded: the server answered with HTTP status 503."},
        Failure{"web page", HttpResponse::text("<html><body>Hello</body></html>", "text/html"),
                "The update feed is not a valid appcast: "},
        Failure{"broken xml", HttpResponse::text("<rss><channel><item>", "application/rss+xml"),
                "The update feed is not a valid appcast: "},
        Failure{"too large", HttpResponse::text(QByteArray(SoftwareUpdater::maximumDocumentBytes + 1, ' ')),
                "The update feed could not be loaded: the server sent more than 1 MB."}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST_F(SoftwareUpdaterTest, AFeedThatNeverFinishesEndsAtTheDeadline)
{
    // Data keeps arriving, so a limit on silence alone would not end this check; it takes a
    // deadline for the whole answer.
    server.enqueue(HttpResponse::drip("<", std::chrono::milliseconds(20), "application/rss+xml"));
    // The size limit stays at its maximum and only the time is cut to 300 ms, shown as 0.3
    // seconds. At one byte per 20 ms that allows about 15 bytes, so the size limit cannot end the
    // check first.
    AppMenuBar& m = build({server.url("/appcast.xml"), "0.1.0", {SoftwareUpdater::maximumDocumentBytes,
                                                                  std::chrono::milliseconds(300)}});
    auto* box = qobject_cast<QMessageBox*>(check(m));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->informativeText(),
              "The update feed could not be loaded: the server did not finish within 0.3 seconds.");
    EXPECT_TRUE(m.checkForUpdatesAction()->isEnabled());
}

TEST_F(SoftwareUpdaterTest, DeeplyNestedNotesAreShownFlat)
{
    // Makes 100,000 nested elements. The tags take 50,000 × 18 = 900,000 bytes, which stays under
    // the 1 MB limit; a depth of 60,000 would exceed it and test the wrong failure.
    const int depth = 50'000;
    const QByteArray nested = QByteArray("<div><b>").repeated(depth) + "Deep note" + QByteArray("</b></div>").repeated(depth);
    serveFeed(appcast(release("1.0", "<description><![CDATA[" + nested + "]]></description>")));
    AppMenuBar& m = buildWithFeed();
    QStringList notes;
    QObject::connect(updater.get(), &SoftwareUpdater::checkFinished,
                     [&notes](const UpdateCheckResult& result) { notes.append(result.releaseNotes); });
    auto* dialog = qobject_cast<UpdateAvailableDialog*>(check(m));
    ASSERT_TRUE(dialog);
    // The signal already carries a single paragraph, so the nesting is removed before the dialog
    // gets the notes. One entry also shows that the signal fired once.
    EXPECT_EQ(notes, QStringList{"<p>Deep note</p>"});
    EXPECT_EQ(dialog->notesView()->toPlainText(), "Deep note");
}

TEST_F(SoftwareUpdaterTest, AnUnreachableServerIsReportedInAnErrorWindow)
{
    // Listening lets the system pick a free port; closing it again leaves an address where a
    // connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    AppMenuBar& m = build({QUrl(QString("http://127.0.0.1:%1/appcast.xml").arg(port)), "0.1.0"});
    auto* box = qobject_cast<QMessageBox*>(check(m));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Skimwell couldn't check for updates.");
    EXPECT_TRUE(box->informativeText().startsWith("The update feed could not be loaded: "));
    EXPECT_TRUE(box->informativeText().contains("refused", Qt::CaseInsensitive)) << box->informativeText().toStdString();
}

TEST_F(SoftwareUpdaterTest, CancellingTheCheckShowsNothing)
{
    // The answer stays open until finishResponse, so the check is still running when it is
    // cancelled.
    server.enqueue(HttpResponse::stream("application/rss+xml"));
    AppMenuBar& m = buildWithFeed();
    m.checkForUpdatesAction()->trigger();
    // The request must have reached the server before the cancel, since sendChunk(0, …) below
    // addresses its response.
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(m.updateWindows()->progressWindow());
    auto* cancel = m.updateWindows()->progressWindow()->findChild<QPushButton*>();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), "Cancel");
    cancel->click();
    // The action and the updater are ready as soon as the click returns; only the progress window
    // may take a turn of the event loop to go.
    EXPECT_TRUE(m.checkForUpdatesAction()->isEnabled());
    EXPECT_FALSE(updater->isChecking());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m.updateWindows()->progressWindow(); }, 60'000));
    EXPECT_FALSE(m.updateWindows()->resultWindow());
    QList<UpdateCheckResult::Outcome> outcomes;
    // Connected after the cancel and before the late answer, so the list would catch an outcome
    // that answer caused.
    QObject::connect(updater.get(), &SoftwareUpdater::checkFinished, updater.get(),
                     [&](const UpdateCheckResult& result) { outcomes.append(result.outcome); });
    // 9.0 is newer than 0.1.0, so a cancelled check that still read this would report a new
    // version, not upToDate.
    server.sendChunk(0, appcast(release("9.0")));
    server.finishResponse(0);

    // A second check, answered after the cancelled one: an outcome of the
    // cancelled check would have come before its own.
    server.enqueue(HttpResponse::text(appcast(release("0.1.0")), "application/rss+xml"));
    auto* box = qobject_cast<QMessageBox*>(check(m));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "You're up to date.");
    EXPECT_EQ(outcomes, QList{UpdateCheckResult::Outcome::upToDate}) << "the second check's outcome only";
}

TEST_F(SoftwareUpdaterTest, ANewCheckReplacesTheLastOutcomeWindow)
{
    serveFeed(appcast(release("0.1.0")));
    AppMenuBar& m = buildWithFeed();
    QPointer<QWidget> first = check(m);
    ASSERT_TRUE(first);
    m.checkForUpdatesAction()->trigger();
    // Checked without a wait: the old window must be destroyed within trigger() itself, which
    // check() depends on.
    EXPECT_TRUE(first.isNull()) << "the old window goes when the new check starts";
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.updateWindows()->resultWindow() != nullptr; }, 60'000));
    EXPECT_EQ(window->findChildren<QMessageBox*>().size(), 1);
}

struct NoFeed {
    const char* name;
    const char* feed;
};

class SoftwareUpdaterWithoutFeed : public AppMenuBarTestFixture, public ::testing::WithParamInterface<NoFeed>
{
};

TEST_P(SoftwareUpdaterWithoutFeed, LeavesTheCommandDisabled)
{
    AppMenuBar& m = build({QUrl(GetParam().feed), "0.1.0"});
    EXPECT_FALSE(updater->canCheckNow());
    EXPECT_FALSE(m.checkForUpdatesAction()->isEnabled());
    // The spy must be attached before the call to see a start. The updater is called directly
    // because a disabled action ignores trigger(), and the updater has to refuse by itself.
    QSignalSpy started(updater.get(), &SoftwareUpdater::checkStarted);
    updater->userInitiatedCheck();
    EXPECT_EQ(started.count(), 0);
    EXPECT_FALSE(m.updateWindows()->progressWindow());
}

// Plain http is turned down here for a remote host, while the tests above use it with the loopback
// address.
INSTANTIATE_TEST_SUITE_P(Feeds, SoftwareUpdaterWithoutFeed,
                         ::testing::Values(NoFeed{"none", ""}, NoFeed{"plain http", "http://updates.example/appcast.xml"},
                                           NoFeed{"local file", "file:///tmp/appcast.xml"}),
                         [](const auto& info) { return testCaseName(info.param.name); });

} // namespace
