quorvale_test(AgendaEventTest.cpp LABELS unit LIBS QuorvaleKitCalendar)
quorvale_test(AgendaCallTest.cpp LABELS unit LIBS QuorvaleKitCalendar)
