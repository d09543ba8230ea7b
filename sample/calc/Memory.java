// The calculator's memory register, for the Java front end.
package calc;

public class Memory {
    private double value;

    public void store(double v) {
        value = v;
    }

    public double recall() {
        return value;
    }

    public void clear() {
        store(0);
    }
}
