"""Start and stop real peers (POP3, SMTP, JAM writers) for the end-to-end tests."""
