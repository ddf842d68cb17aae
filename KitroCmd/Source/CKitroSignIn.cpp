// The automatic sign-in of CKitro: the identity library's values go to the core library.
#include "CKitro.h"

#include "SelvraSession.h"

KitroStatus CKitro::autoSignIn() {
    SelvraSession& session = SelvraSession::instance();
    session.setProduction(kitroCore().KitroIsProd());
    const KitroStatus status = session.signIn();
    if (status == 0) {
        setSelvraCredentials(session.accessToken(), session.tokenType(), session.accountId(),
                             session.profileData());
    }
    return status;
}
