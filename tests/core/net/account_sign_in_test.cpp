/*
 * Checks, for each account that everyAccount() lists, that a token answer arriving too late is
 * dropped. The token request is held open while the account is disconnected or a new sign-in
 * starts; then it is answered with success, and neither the account nor the secret store may show
 * a sign-in.
 */
#include "every_account.h"

#include <gtest/gtest.h>

using namespace groovra;

TEST(AccountSignIn, AnExchangeOvertakenByADisconnectOrANewerSignInKeepsNothing) {
    enum class Then { disconnect, signInAgain };
    for (const test::AccountMaker& row : test::everyAccount()) {
        for (const Then then : {Then::disconnect, Then::signInAgain}) {
            SCOPED_TRACE(std::string(row.name) + (then == Then::disconnect ? ", disconnected" : ", signed in anew"));
            test::HeldAccounts f;
            const std::unique_ptr<Account> account = row.make(f.context());
            std::shared_ptr<test::Outcome<bool>> finishing;
            // finishing may stay empty, which is why it is tested before use below; the returned
            // index picks out the held request to answer later.
            const size_t exchange = test::holdTokenRequest(*account, f, finishing);
            ASSERT_FALSE(f.held.calls.at(exchange)->answer);

            if (then == Then::disconnect)
                account->disconnect();
            else
                (void)account->connect(QStringLiteral("http://localhost:8788/auth/") + account->name());
            f.held.answer(exchange, 200, test::HeldAccounts::tokenAnswer());
            // Whatever the exchange would go on to ask (who signed in) is answered as well.
            f.answerAll(test::HeldAccounts::ownerAnswer());
            f.scheduler.runDue();

            EXPECT_FALSE(account->connected());
            EXPECT_FALSE(account->signedIn());
            EXPECT_FALSE(f.secrets->get(account->name())) << "a token was stored";
            if (finishing) {
                EXPECT_TRUE(finishing->done);
                // value_or(true) makes an attempt that ended without a value fail here as well.
                EXPECT_FALSE(finishing->value.value_or(true));
            }
        }
    }
}
