quorvale_test(LoginKeychainKeyStoreTest.cpp LABELS secrets LIBS PkgConfig::LIBSECRET)
quorvale_test(LoginKeychainKeyStoreLockedTest.cpp LABELS secrets LIBS PkgConfig::LIBSECRET)
quorvale_test(DeviceOwnerCheckTest.cpp LABELS pam)
