package com.vorn.swlink;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The meaning printed beside every status code. */
class StatusTextTest {
    static Stream<Arguments> codes() {
        return Stream.of(
            Arguments.of(0, "success"),
            Arguments.of(-4, "the device refused the login"),
            Arguments.of(-21, "the reply does not carry the request's session id"),
            Arguments.of(-32, "the response body is empty"),
            Arguments.of(-50, "the transfer exceeded its timeout"),
            Arguments.of(-51, "no connection to the device could be made"),
            Arguments.of(-81, "account attribute 2 is neither 1 nor 2"),
            Arguments.of(-1025, "the device rejected the configuration import with result 1"),
            Arguments.of(-1151, "the device rejected the configuration import with result 127"),
            Arguments.of(-2049, "the device rejected the account command with result 1"),
            Arguments.of(-2175, "the device rejected the account command with result 127"),
            Arguments.of(5, "the device's own result 5"),
            Arguments.of(-128, "the device's own result -128"),
            Arguments.of(-1024, "unknown status"),
            Arguments.of(-1152, "unknown status"),
            Arguments.of(-2176, "unknown status"),
            Arguments.of(128, "unknown status"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("codes")
    void meaning(int code, String text) {
        assertEquals(text, StatusText.of(code));
    }

    @Test
    void describe_puts_the_code_first() {
        assertEquals("-51 (no connection to the device could be made)", StatusText.describe(-51));
    }

    /** Every code of the library's status header has a meaning of its own. */
    @Test
    void every_library_code_has_its_own_text() throws Exception {
        String header = Files.readString(Path.of(System.getProperty("swl.status_header")));
        Matcher m = Pattern.compile("=\\s*(-?\\d+)\\s*,").matcher(header);
        int seen = 0;
        while (m.find()) {
            int code = Integer.parseInt(m.group(1));
            String text = StatusText.of(code);
            assertFalse(text.startsWith("the device's own result") || text.equals("unknown status"), code + ": " + text);
            seen++;
        }
        assertFalse(seen < 16, "only " + seen + " codes found in the header");
    }
}
