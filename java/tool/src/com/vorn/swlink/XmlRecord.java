package com.vorn.swlink;

import java.io.IOException;
import java.io.StringReader;
import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.util.LinkedHashMap;
import java.util.Map;
import javax.xml.XMLConstants;
import javax.xml.parsers.DocumentBuilder;
import javax.xml.parsers.DocumentBuilderFactory;
import javax.xml.parsers.ParserConfigurationException;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.Node;
import org.xml.sax.InputSource;
import org.xml.sax.SAXException;
import org.xml.sax.helpers.DefaultHandler;

/**
 * Reads one flat XML record (a root element whose children hold texts, in
 * CDATA sections or not) into an ordered map of child name to text. Records
 * come from devices on the network, so the parser takes no DTD, no entity
 * and no external reference.
 */
final class XmlRecord {
    private XmlRecord() {}

    /** Thrown for a record that is not well-formed or has the wrong root. */
    static final class BadRecord extends Exception {
        private static final long serialVersionUID = 1L;

        BadRecord(String message) {
            super(message);
        }
    }

    private static final ThreadLocal<DocumentBuilder> BUILDER = ThreadLocal.withInitial(XmlRecord::newBuilder);

    private static DocumentBuilder newBuilder() {
        try {
            DocumentBuilderFactory f = DocumentBuilderFactory.newInstance();
            // Adjacent CDATA sections (a text that held "]]>" is split) read as one text.
            f.setCoalescing(true);
            f.setNamespaceAware(false);
            f.setExpandEntityReferences(false);
            f.setXIncludeAware(false);
            f.setFeature(XMLConstants.FEATURE_SECURE_PROCESSING, true);
            f.setFeature("http://apache.org/xml/features/disallow-doctype-decl", true);
            f.setAttribute(XMLConstants.ACCESS_EXTERNAL_DTD, "");
            f.setAttribute(XMLConstants.ACCESS_EXTERNAL_SCHEMA, "");
            DocumentBuilder b = f.newDocumentBuilder();
            b.setErrorHandler(new DefaultHandler()); // no messages on stderr; failures still throw
            return b;
        } catch (ParserConfigurationException e) {
            throw new IllegalStateException("no usable XML parser", e);
        }
    }

    /** The children of root element {@code root} in {@code bytes}, in document order. */
    static Map<String, String> parse(byte[] bytes, String root) throws BadRecord {
        Document doc;
        try {
            DocumentBuilder b = BUILDER.get();
            b.reset();
            b.setErrorHandler(new DefaultHandler());
            doc = b.parse(new InputSource(new StringReader(legalXmlText(decode(bytes)))));
        } catch (SAXException | IOException e) {
            throw new BadRecord("not well-formed XML: " + e.getMessage());
        }
        Element top = doc.getDocumentElement();
        if (!top.getTagName().equals(root))
            throw new BadRecord("root element is <" + top.getTagName() + ">, not <" + root + ">");
        Map<String, String> fields = new LinkedHashMap<>();
        for (Node n = top.getFirstChild(); n != null; n = n.getNextSibling()) {
            if (n.getNodeType() == Node.ELEMENT_NODE) fields.putIfAbsent(n.getNodeName(), n.getTextContent());
        }
        return fields;
    }

    /**
     * Device texts are bytes of no declared encoding: UTF-8 when they decode
     * as such, else one character per byte, so no record is lost to it.
     */
    static String decode(byte[] bytes) {
        try {
            return StandardCharsets.UTF_8.newDecoder()
                .onMalformedInput(CodingErrorAction.REPORT)
                .onUnmappableCharacter(CodingErrorAction.REPORT)
                .decode(ByteBuffer.wrap(bytes)).toString();
        } catch (CharacterCodingException e) {
            return new String(bytes, StandardCharsets.ISO_8859_1);
        }
    }

    /** Replaces the characters that XML 1.0 forbids (control bytes a device may put in a name). */
    static String legalXmlText(String s) {
        StringBuilder out = null;
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            boolean legal = c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
            if (legal && Character.isSurrogate(c)) {
                legal = Character.isHighSurrogate(c) && i + 1 < s.length() && Character.isLowSurrogate(s.charAt(i + 1));
                if (legal) {
                    if (out != null) out.append(c).append(s.charAt(i + 1));
                    i++;
                    continue;
                }
            }
            if (!legal && out == null) out = new StringBuilder(s.length()).append(s, 0, i);
            if (out != null) out.append(legal ? c : '\uFFFD');
        }
        return out == null ? s : out.toString();
    }
}
