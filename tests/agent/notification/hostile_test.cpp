// Clients that are wrong, slow or ill-willed, and endpoints that must not be called.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "agent/notification/networks.h"
#include "consumer.h"
#include "producer.h"

/** Look-ups as a bad resolver would answer them, in place of those of the C library. */
extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char *name, const char *service,
                                                                  const addrinfo *hints, addrinfo **found) {
    using Resolve = int(const char *, const char *, const addrinfo *, addrinfo **);
    static auto *const resolve = reinterpret_cast<Resolve *>(dlsym(RTLD_NEXT, "getaddrinfo"));
    const std::string text = name != nullptr ? name : "";
    if (text == "slow.test") {
        sleep(20);
        return EAI_AGAIN;
    }
    return resolve(text == "outside.test"  ? "192.0.2.1"
                   : text == "inside.test" ? "127.0.0.1"
                                           : name,
                   service, hints, found);
}

namespace notification_test {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

const std::string base = "/ocloudNotifications/v2";
const std::string lock_state = "/cluster/node/du1/sync/ptp-status/lock-state";

/** A connection on which a test writes what it likes. */
base::file_descriptor connect_to(const Producer &producer) {
    base::file_descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(producer.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval patience{5, 0};
    setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    EXPECT_EQ(connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    return socket;
}

void write_text(int socket, const std::string &text) { send(socket, text.data(), text.size(), MSG_NOSIGNAL); }

std::string read_all(int socket) {
    std::string text;
    char bytes[4096];
    for (ssize_t count; (count = recv(socket, bytes, sizeof bytes, 0)) > 0;) {
        text.append(bytes, static_cast<std::size_t>(count));
    }
    return text;
}

class Hostile : public testing::Test {
  protected:
    Hostile() { producer_.set_state({}); }

    HttpReply post(const std::string &body) { return http("POST", producer_.url(base + "/subscriptions"), body); }
    HttpReply subscribe_endpoint(const std::string &endpoint) {
        return subscribe(producer_.url(base + "/subscriptions"), lock_state, endpoint);
    }
    bool is_well() { return http("GET", producer_.url(base + "/health")).status == 200; }

    Producer producer_{quick_configuration()};
};

TEST_F(Hostile, ReadsNoBodyThatIsNotASubscription) {
    for (const std::string body :
         {"{", "[]", "7", "null", "{}", R"({"ResourceAddress": 5, "EndpointUri": "http://127.0.0.1/"})",
          R"({"ResourceAddress": "/sync"})",
          "{\"ResourceAddress\": \"\xFF\", \"EndpointUri\": \"http://127.0.0.1/\"}"}) {
        const HttpReply reply = post(body);
        EXPECT_EQ(reply.status, 400) << body;
        EXPECT_THAT(reply.header, HasSubstr("application/problem+json"));
        EXPECT_FALSE(reply.detail().empty());
    }
    EXPECT_EQ(post(std::string(10000, '[')).status, 400);
    EXPECT_EQ(http("GET", producer_.url(base + "/%ff%fe/CurrentState")).status, 404);
    EXPECT_TRUE(is_well());
}

TEST_F(Hostile, RefusesLongBodiesWithAndWithoutALength) {
    EXPECT_EQ(post(std::string(16 * 1024 + 1, ' ')).status, 413);
    const base::file_descriptor socket = connect_to(producer_);
    write_text(socket.get(), "POST " + base +
                                 "/subscriptions HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
                                 "Connection: close\r\n\r\n");
    for (int chunk = 0; chunk < 20; ++chunk) {
        write_text(socket.get(), "1000\r\n" + std::string(0x1000, ' ') + "\r\n");
    }
    write_text(socket.get(), "0\r\n\r\n");
    EXPECT_THAT(read_all(socket.get()), HasSubstr("413"));
    const base::file_descriptor long_header = connect_to(producer_);
    write_text(long_header.get(), "GET / HTTP/1.1\r\nHost: a\r\nX: " + std::string(64 * 1024, 'x'));
    EXPECT_THAT(read_all(long_header.get()), testing::Not(HasSubstr(" 200 ")));
    EXPECT_TRUE(is_well());
}

TEST_F(Hostile, EndsConnectionsThatSendTooSlowly) {
    const auto before = std::chrono::steady_clock::now();
    std::vector<base::file_descriptor> slow;
    for (int number = 0; number < 40; ++number) {
        slow.push_back(connect_to(producer_));
        write_text(slow.back().get(), "GET " + base + "/health HTTP/1.1\r\nX-");
    }
    std::size_t ended = 0;
    while (ended < slow.size() && std::chrono::steady_clock::now() - before < 20s) {
        ended = 0;
        for (const base::file_descriptor &socket : slow) {
            write_text(socket.get(), "a");
            char byte = 0;
            ended += recv(socket.get(), &byte, 1, MSG_DONTWAIT) == 0 || errno == ECONNRESET ? 1 : 0;
        }
        EXPECT_TRUE(is_well());
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(ended, slow.size());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s) << "though a byte came every 50 ms";
}

TEST_F(Hostile, CallsOnlyWhereConsumersMayBe) {
    for (const std::string endpoint :
         {"http://8.8.8.8/", "http://169.254.169.254/latest/", "http://134744072/", "http://[2001:db8::1]/",
          "http://[::ffff:8.8.8.8]/", "file:///etc/passwd", "gopher://127.0.0.1/", "http://user:word@127.0.0.1/",
          "127.0.0.1", "http:///", "http://127.0.0.1/ HTTP/1.1\r\nX: y", "http://outside.test/", ""}) {
        EXPECT_EQ(subscribe_endpoint(endpoint).status, 400) << endpoint;
    }
    EXPECT_THAT(subscribe_endpoint("http://outside.test/").detail(), HasSubstr("192.0.2.1 is not in consumer_networks"))
        << "whatever its name";
    EXPECT_EQ(subscribe_endpoint("http://127.0.0.1/" + std::string(3000, 'x')).status, 400);
    const Consumer consumer;
    EXPECT_EQ(subscribe_endpoint("http://inside.test:" + std::to_string(consumer.port()) + "/").status, 201);
}

TEST_F(Hostile, DoesNotWaitForAResolverThatHangs) {
    const auto before = std::chrono::steady_clock::now();
    long status = 0;
    std::thread subscriber([&] { status = subscribe_endpoint("http://slow.test/").status; });
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(is_well());
    subscriber.join();
    EXPECT_EQ(status, 400);
    EXPECT_TRUE(is_well());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 15s) << "its look-up takes 20 s";
}

TEST_F(Hostile, ForgetsClientsThatLeaveBeforeTheirAnswer) {
    const Consumer slow([](const Received &, std::size_t) { return Reply{.delay_ms = 300}; });
    const std::string body = Json{{"ResourceAddress", lock_state}, {"EndpointUri", slow.endpoint()}}.dump();
    {
        const base::file_descriptor socket = connect_to(producer_);
        write_text(socket.get(), "POST " + base + "/subscriptions HTTP/1.1\r\nHost: a\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body);
        ASSERT_TRUE(slow.wait_for(1));
    }
    EXPECT_TRUE(eventually([&] { return http("GET", producer_.url(base + "/subscriptions")).json().size() == 1; }))
        << "its endpoint took the event: it is subscribed";
    EXPECT_EQ(post(body).status, 409);
}

TEST(Limited, RefusesSubscriptionsBeyondItsLimits) {
    auto configuration = quick_configuration();
    configuration.limits.subscriptions = 3;
    configuration.limits.subscriptions_per_peer = 2;
    Producer producer(configuration);
    const Consumer consumer;
    const std::string url = producer.url(base + "/subscriptions");
    EXPECT_EQ(subscribe(url, "/sync", consumer.endpoint("/1")).status, 201);
    EXPECT_EQ(subscribe(url, "/sync", consumer.endpoint("/2")).status, 201);
    EXPECT_EQ(subscribe(url, "/sync", consumer.endpoint("/3")).status, 429);
    EXPECT_EQ(http("DELETE", url).status, 204);
    EXPECT_EQ(subscribe(url, "/sync", consumer.endpoint("/3")).status, 201) << "there is room again";
}

TEST(NetworksOf, TellAddressesApartBitByBit) {
    using ptp_agent::notification::address_from_text;
    using ptp_agent::notification::Networks;
    const Networks networks({"10.0.0.0/8", "192.0.2.128/25", "fd00::/7", "198.51.100.7"});
    for (const char *inside : {"10.255.0.1", "::ffff:10.0.0.1", "192.0.2.255", "fc00::1", "198.51.100.7"}) {
        EXPECT_TRUE(networks.contain(*address_from_text(inside))) << inside;
    }
    for (const char *outside : {"11.0.0.1", "192.0.2.127", "fe00::1", "198.51.100.6", "::a00:1"}) {
        EXPECT_FALSE(networks.contain(*address_from_text(outside))) << outside;
    }
    EXPECT_FALSE(Networks({"::/0"}).contain(*address_from_text("8.8.8.8")));
    for (const char *bad : {"", "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/8x", "consumer.test", "::/129", "/8"}) {
        EXPECT_THROW(Networks({bad}), std::runtime_error) << bad;
    }
}

}  // namespace
}  // namespace notification_test
