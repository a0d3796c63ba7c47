// Provider replies that never end: an error status with an endless body, and
// a stream whose one event line never ends. Each call ends with its words
// and holds no more than a message's worth or one line.
#include "services/summary/SummaryServiceFixture.h"

#include "platform/net/HttpTransferError.h"
#include "services/summary/SummaryHttp.h"
#include "services/summary/SummaryServiceError.h"
#include "support/TestCaseName.h"

namespace {

using namespace std::chrono_literals;

const QString key = "sk-test-0123456789";

struct ProviderCase {
    const char* name;
    SummaryProvider provider;
};

class SummaryServiceBounds : public SummaryServiceFixture, public ::testing::WithParamInterface<ProviderCase>
{};

TEST_P(SummaryServiceBounds, AnErrorStatusWithAnEndlessBodyShowsTheStartOfIt)
{
    HttpResponse endless = HttpResponse::drip(QByteArray(8 * 1024, 'e') + "\n", 1ms, "text/plain");
    endless.status = 500;
    server.enqueue(endless);
    const auto run = start(GetParam().provider, key);
    ASSERT_TRUE(finish(*run));
    ASSERT_TRUE(errorOf<SummaryServiceError>(*run)) << errorMessage(*run).toStdString();
    EXPECT_EQ(errorMessage(*run), "API returned HTTP 500: " + QString(SummaryHttp::shownErrorBytes, u'e') + u'…');
}

TEST_P(SummaryServiceBounds, AnEndlessEventLineEndsTheStreamInWords)
{
    server.enqueue(HttpResponse::drip("data: {\"x\":\"" + QByteArray(64 * 1024, 'a'), 1ms, "text/event-stream"));
    const auto run = start(GetParam().provider, key);
    ASSERT_TRUE(finish(*run));
    const std::optional<HttpTransferError> failure = errorOf<HttpTransferError>(*run);
    ASSERT_TRUE(failure) << errorMessage(*run).toStdString();
    EXPECT_EQ(failure->kind(), HttpTransferError::Kind::tooLarge);
    EXPECT_EQ(failure->message(), "The server sent a line longer than 1 MB.");
}

INSTANTIATE_TEST_SUITE_P(Providers, SummaryServiceBounds,
                         ::testing::Values(ProviderCase{"Anthropic", SummaryProvider::claude},
                                           ProviderCase{"chat completions", SummaryProvider::openai}),
                         [](const auto& info) { return testCaseName(info.param.name); });

} // namespace
