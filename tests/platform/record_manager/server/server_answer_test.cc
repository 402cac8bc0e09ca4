// A failed login read from libpq's words with every field, as the server
// and the client library give them: each cause its own status, by the
// server's code and the function that refused (in whatever language the
// server speaks), or by libpq's own words where it gives no code; several
// hosts or attempts, the one that asks the most of a person first.
#include "platform/record_manager/server/server_answer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/record_manager/status.h"

namespace zul::rm::server {
namespace {

// The prefix libpq writes before each failed attempt; a case with two attempts repeats it, once
// for each host or try, so the answer must be read per attempt and not from the first line alone.
constexpr char kAt[] = "connection to server at \"127.0.0.1\", port 5432 failed: ";

// Each case is a login failure as libpq reports it in verbose form, with the SQLSTATE after the
// severity and a LOCATION line naming the server function that refused, followed by the status the
// whole text must map to.
TEST(ServerAnswerTest, EachLoginRefusalIsToldByItsCodeAndWhoRefused) {
  const std::string at = kAt;
  // In the two-attempt cases the expected status is the one of the later, more telling attempt: a
  // wrong password outranks a missing access rule, and a server shutting down outranks one with
  // nothing listening.
  const struct {
    const char* what;
    // The full verbose text, ending in a newline; cases without a code, such as TLS or socket
    // failures, carry only libpq's own words, so these must be classified by wording.
    std::string verbose;
    // The record manager status LoginStatusIn must return, not a SQLSTATE.
    int16_t status;
  } cases[] = {
      {"a wrong password",
       at + "FATAL:  28P01: password authentication failed for user \"nuri\"\n"
            "LOCATION:  auth_failed, auth.c:326\n",
       kServerLoginRefused},
      {"a role the server does not have (trust)",
       at + "FATAL:  28000: role \"nuri\" does not exist\n"
            "LOCATION:  InitializeSessionUserId, miscinit.c:694\n",
       kServerLoginRefused},
      {"a database the server does not have",
       at + "FATAL:  3D000: database \"nuri\" does not exist\n"
            "LOCATION:  InitPostgres, postinit.c:885\n",
       kServerLoginRefused},
      {"no access rule, told by a server in Spanish",
       at + "FATAL:  28000: no hay una l\xC3\xADnea en pg_hba.conf para \xC2\xAB"
            "127.0.0.1\xC2\xBB, usuario \xC2\xABnuri\xC2\xBB, base de datos \xC2\xABzul\xC2\xBB, "
            "sin cifrado\n"
            "LOCATION:  ClientAuthentication, auth.c:536\n",
       kServerNoAccessRule},
      {"an access rule that rejects",
       at + "FATAL:  28000: pg_hba.conf rejects connection for host \"127.0.0.1\"\n"
            "LOCATION:  ClientAuthentication, auth.c:518\n",
       kServerNoAccessRule},
      {"no access rule, with TLS and then without",
       at +
           "FATAL:  28000: no pg_hba.conf entry for host \"127.0.0.1\", SSL encryption\n"
           "LOCATION:  ClientAuthentication, auth.c:536\n" +
           at +
           "FATAL:  28000: no pg_hba.conf entry for host \"127.0.0.1\", no encryption\n"
           "LOCATION:  ClientAuthentication, auth.c:536\n",
       kServerNoAccessRule},
      {"refused by the rules with TLS, a wrong password without",
       at +
           "FATAL:  28000: no pg_hba.conf entry for host \"127.0.0.1\", SSL encryption\n"
           "LOCATION:  ClientAuthentication, auth.c:536\n" +
           at +
           "FATAL:  28P01: password authentication failed for user \"nuri\"\n"
           "LOCATION:  auth_failed, auth.c:326\n",
       kServerLoginRefused},
      {"starting up",
       at + "FATAL:  57P03: the database system is starting up\n"
            "LOCATION:  ProcessStartupPacket, postmaster.c:2352\n",
       kServerNotReady},
      {"recovering, not consistent yet",
       at + "FATAL:  57P03: the database system is not yet accepting connections\n"
            "DETAIL:  Consistent recovery state has not been yet reached.\n"
            "LOCATION:  ProcessStartupPacket, postmaster.c:2364\n",
       kServerNotReady},
      {"every connection taken",
       at + "FATAL:  53300: sorry, too many clients already\n"
            "LOCATION:  ProcessStartupPacket, postmaster.c:2380\n",
       kServerBusy},
      {"a server without TLS where it is required",
       at + "server does not support SSL, but SSL was required\n", kServerTlsRefused},
      {"a certificate without its authority",
       at + "root certificate file \"/home/nuri/.postgresql/root.crt\" does not exist\n"
            "Either provide the file or change sslmode to disable server certificate "
            "verification.\n",
       kServerTlsRefused},
      {"a certificate that does not verify", at + "SSL error: certificate verify failed\n",
       kServerTlsRefused},
      {"a connection cut in the handshake", at + "SSL error: unexpected eof while reading\n",
       kServerUnavailable},
      {"nothing listening",
       at + "Connection refused\n"
            "\tIs the server running on that host and accepting TCP/IP connections?\n",
       kServerUnavailable},
      {"one host shutting down, the next not listening",
       at +
           "FATAL:  57P03: the database system is shutting down\n"
           "LOCATION:  ProcessStartupPacket, postmaster.c:2356\n" +
           at + "Connection refused\n",
       kServerNotReady},
  };
  // For every case, besides the status, the text handed back must read as libpq's default
  // verbosity would.
  for (const auto& c : cases) {
    // Filled by LoginStatusIn with the cleaned-up message, starting empty for each case.
    std::string said;
    // Printing the case's name and full input on failure shows which refusal was classified
    // wrongly.
    EXPECT_EQ(LoginStatusIn(c.verbose, &said), c.status) << c.what << ":\n" << c.verbose;
    // Told as libpq tells it by default: no code, no place in the
    // server's source.
    EXPECT_EQ(said.find("LOCATION"), std::string::npos) << c.what << ": " << said;
    // These are all the codes the cases use, each with the colon and space that follow it in
    // verbose form; none may remain in the cleaned text.
    for (const char* code : {"28000: ", "28P01: ", "57P03: ", "53300: ", "3D000: "}) {
      EXPECT_EQ(said.find(code), std::string::npos) << c.what << ": " << said;
    }
  }
  // One exact check beyond the absence tests above: the severity and its two spaces stay, only the
  // code and LOCATION line go.
  std::string said;
  LoginStatusIn(cases[0].verbose, &said);
  // For example, "FATAL:  28P01: password authentication failed..." becomes "FATAL:  password
  // authentication failed...", with the trailing newline dropped and kAt kept in front.
  EXPECT_EQ(said, at + "FATAL:  password authentication failed for user \"nuri\"");
}

}  // namespace
}  // namespace zul::rm::server
