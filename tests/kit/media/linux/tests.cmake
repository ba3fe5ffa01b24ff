quorvale_test(XTestMediaKeyPosterTest.cpp LABELS x11 LIBS QuorvaleKitMedia)
