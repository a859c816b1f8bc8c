// The records that do more than hold a value, and the configuration.

#include <limits>

#include "fixture/Messaging.h"
#include "vktp/VKTPApplicationRecords.h"
#include "vktp/VKTPTransportConfigurator.h"

namespace {

using testing::ElementsAre;

TEST(Records, NumbersOf32BitsKeepThemAndLongerOnesAreNone) {
    const std::pair<const char*, int> cases[] = {{" 42abc", 42},
                                                 {"-7", -7},
                                                 {"+7", 7},
                                                 {"x1", 0},
                                                 {"", 0},
                                                 {"4294967295", -1},
                                                 {"-2147483648", INT_MIN},
                                                 {"4294967298", 0},
                                                 {"99999999999", 0},
                                                 {"-2147483649", 0},
                                                 {"18446744073709551617", 0}};
    for (const auto& [digits, value] : cases) EXPECT_EQ(StrToIntegerValue(text(digits)), value) << digits;
    EXPECT_EQ(StrToIntegerValue(nullptr), 0);
    const std::pair<const char*, std::uint64_t> wide[] = {{"-1", ~std::uint64_t{0}},
                                                          {"18446744073709551615", ~std::uint64_t{0}},
                                                          {"18446744073709551617", 0},
                                                          {"99999999999999999999999999999999999999", 0},
                                                          {"-18446744073709551617", 0}};
    for (const auto& [digits, value] : wide) EXPECT_EQ(StrTo64BitValue(text(digits)), value) << digits;
}

TEST(Records, IdentitiesOrderByNameWithCaseThenByCloud) {
    Texts order;
    for (const auto& member : VKTPIdentitySet{user("b", 1), user("b"), user("B"), nullptr, user("b"), user("")})
        order.push_back(show(member));
    EXPECT_THAT(order, ElementsAre("(absent)", "", "B", "b", "b@1"));
    EXPECT_TRUE(user("b") == user("b"));
    EXPECT_TRUE(user("b", -2'000'000'000) < user("b", 2'000'000'000));
}

TEST(Records, CommaTextsKeepEmptyItems) {
    VKTPIdentityList users;
    EXPECT_EQ(users.loadCommaString(text(",a,, b,")), 5u);
    EXPECT_EQ(show(users.createCommaString()), ",a,, b,");
    EXPECT_EQ(users.loadCommaString(text("")), 0u);

    VKTPConferenceData conference;
    conference.addInvited(text("a,b,a"));
    conference.removeInvited(user("b"));
    EXPECT_EQ(conference.invited().size(), 1u);
}

TEST(Records, GroupTextsNeedANameAndBuddies) {
    VKTPGroupItemList groups;
    EXPECT_EQ(groups.loadFromStringList(text("Work:a,b\nEmpty:\n:c\n\nHome:d:e\nno colon")), 2u);
    Texts read;
    for (const auto& group : groups)
        read.push_back(show(group->displayName()) + '=' + show(group->users()->createCommaString()));
    EXPECT_THAT(read, ElementsAre("Work=a,b", "\nHome=d:e"));
}

TEST(Records, StatusTextsOutsideTheProtocolBecomeUnknown) {
    VKTPUserStatusInfo status;
    for (const int value : {-2, -1, 9, 10, 12, 13, 99, 100, 999}) {
        status.setAwayStatus(JXFString::make(value));
        const bool known = value == -1 || value == 9 || value == 12 || value == 99 || value == 999;
        EXPECT_EQ(status.awayStatus(), known ? value : 14);
    }
    status.setCustomDNDStatus(text("3"));
    status.setCustomStatusLinkType(text("4"));
    EXPECT_EQ(std::pair(status.customDNDStatus(), status.customStatusLinkType()), std::pair(0, 4));
}

TEST(Records, PluginsOrderByIdTypeLocaleAndVersion) {
    const auto plugin = [](int type, const char* locale, double version) {
        auto info = jxfMake<VKTPPluginInfo>();
        info->setType(type);
        info->setLocale(text(locale));
        info->setVersion(version);
        return info;
    };
    const VKTPPluginInfo::less less;
    EXPECT_TRUE(less(plugin(3, "z", 9), plugin(4, "a", 1)));
    EXPECT_TRUE(less(plugin(4, "a", 9), plugin(4, "b", 1)));
    EXPECT_TRUE(less(plugin(4, "a", 1.25), plugin(4, "a", 1.5)));
    EXPECT_FALSE(less(plugin(4, "a", 1), plugin(4, "a", 1)));
    // Otherwise a set would take a version that is no number for the same plugin as every other.
    const double none = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(less(plugin(4, "a", 1e300), plugin(4, "a", none)));
    EXPECT_FALSE(less(plugin(4, "a", none), plugin(4, "a", 1)));
    EXPECT_FALSE(less(plugin(4, "a", none), plugin(4, "a", none)));
}

TEST(Records, VersionTextsAreCut) {
    VKTPVersionInfo version;
    version.setMajorRev(9);
    version.setBuildNumber(500);
    EXPECT_EQ(show(version.getAsString(true)), "op9.0.0.500");
    version.setPrefix(text(std::string(60, 'p')));
    EXPECT_EQ(version.getAsString(true)->length(), 49u);
}

TEST(Records, ConferenceDataIsKeptInKeyOrder) {
    VKTPConferenceDataList data;
    data.SetBigIntegerData(9, std::uint64_t{1} << 40);
    data.SetIntegerData(2, -3);
    int found = 0;
    int key = 0;
    EXPECT_EQ(data.bigIntegerData(9, found), std::uint64_t{1} << 40);
    EXPECT_EQ(show(data.stringDataIndex(0, key)), "-3");
    EXPECT_EQ(std::pair(found, key), std::pair(1, 2));
    EXPECT_EQ(data.integerData(6, found), 0);
    EXPECT_FALSE(data.stringDataIndex(2, key));
    EXPECT_EQ(std::pair(found, key), std::pair(0, -1));
}

TEST(Configuration, RetriesWalkTheBackupServers) {
    VKTPConfigurationDatabaseUniversal configuration;
    configuration.setHardCodedDefaults();
    configuration.setHardCodedDefaults();
    EXPECT_EQ(configuration.getRetryCount(), 2);
    EXPECT_THAT(show(configuration.getConnectionServer()), testing::EndsWith(".invalid"));

    configuration.setConnectionServer(text("p"));
    configuration.setBackupConnectionServerList({text("0"), text("1")});
    configuration.setRetryCount(3);
    std::string servers;
    for (int attempt = 0; attempt <= 6; ++attempt) {
        JXFStringPtr server;
        configuration.getConnectionServerForRetry(server, attempt);
        servers += show(server);
    }
    EXPECT_EQ(servers, "p010010");

    // Read back as an int, it would be negative.
    configuration.setRetryCount(4'000'000'000);
    EXPECT_EQ(configuration.getRetryCount(), 2);
}

TEST(Configuration, KeepsItsOwnCopyOfEveryReliableMessagingSetting) {
    VKTPConfigurationDatabaseUniversal configuration;
    const auto settings = jxfMake<VKTPReliableMessagingSettings>();
    settings->uiRetriesTimeOut(60);
    configuration.setReliableMessagingSettings(settings);
    settings->uiRetriesTimeOut(1);
    configuration.setReliableMessagingSettings(nullptr);
    EXPECT_EQ(configuration.getReliableMessagingSettings()->uiRetriesTimeOut(), 60u);
}

TEST(Configuration, TheConfiguratorPicksServerAndPort) {
    const Library library;
    const auto configuration = jxfMake<VKTPConfigurationDatabaseUniversal>();
    configuration->setConnectionServer(text("primary"));
    configuration->setConnectionServerPort(static_cast<std::int16_t>(40000));
    configuration->setBackupConnectionServerList({text("backup")});
    const auto configurator = jxfMake<VKTPTransportConfigurator>(configuration, nullptr);
    const auto target = [&] { return show(configurator->createTransport()->connectionString()); };

    EXPECT_EQ(target(), "primary:40000");
    configurator->setAttempt(1);
    EXPECT_EQ(target(), "backup:40000");
    configurator->setServer(text("chosen"), 0, false);
    EXPECT_EQ(target(), "chosen:40000");

    configuration->setConnectionMode(VKTPConfigurationDatabase::ConnectionMode::Firewall);
    EXPECT_TRUE(configurator->useHttpTransport());
    configurator->setServer(text("peer"), 5101, true);
    EXPECT_FALSE(configurator->useHttpTransport());
    EXPECT_EQ(target(), "peer:5101");
}

}  // namespace
